/*
 * Turns hiredis replies and redirect texts into the project's own values and refuses what does not
 * parse. replyOf copies a reply tree into a Reply, and slotRangesOf reads a slot map from such a
 * copy. parseRedirect cuts up the text of an error and hands its address part to parseAddr. The
 * functions share no state; bad input comes back as an error, an empty optional or a skipped
 * entry.
 */
#include "clients/redis_replies.hpp"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>

namespace brivanta::clients {

// "[::1]:7000" gives host "::1" and port 7000, and "[::1]" keeps the default 6379. Without
// brackets the last ':' splits host from port, so ":7000" gives an empty host, which Endpoint
// allows.
Result<Endpoint> parseAddr(std::string_view addr) {
    auto bad = [&] { return makeError("invalid redis address \"" + std::string(addr) + "\""); };
    Endpoint ep;
    std::string_view portText;
    if (!addr.empty() && addr.front() == '[') {
        auto close = addr.find(']');
        if (close == std::string_view::npos) return bad();
        ep.host = std::string(addr.substr(1, close - 1));
        auto rest = addr.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return bad();
            portText = rest.substr(1);
        }
    } else {
        auto colon = addr.rfind(':');
        if (colon == std::string_view::npos) {
            ep.host = std::string(addr);
        } else {
            ep.host = std::string(addr.substr(0, colon));
            if (ep.host.find(':') != std::string::npos) return bad();  // bare IPv6 needs brackets
            portText = addr.substr(colon + 1);
        }
    }
    // A bracket left inside a host ("[[1]:7000") names no host, and would not read back the same.
    if (ep.host.find_first_of("[]") != std::string::npos) return bad();
    if (!portText.empty()) {
        int port = 0;
        auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars stops at the first character that is not a digit, so the end pointer must be
        // checked too: "70x" would otherwise pass as 70.
        if (ec != std::errc{} || p != portText.data() + portText.size() || port < 1 || port > 65535)
            return bad();
        ep.port = port;
    } else if (!addr.empty() && addr.back() == ':') {
        return bad();  // "host:" with no port
    }
    return ep;
}

// Recurses through arrays and copies each text by its length, so NUL bytes survive and the result
// does not depend on the hiredis tree. r must not be null. Reply types without a case here become
// Nil.
Reply replyOf(const redisReply* r) {
    Reply out;
    switch (r->type) {
        case REDIS_REPLY_STRING:
            out.type = Reply::Type::String;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STATUS:
            out.type = Reply::Type::Status;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = Reply::Type::Error;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.type = Reply::Type::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_ARRAY:
            out.type = Reply::Type::Array;
            out.elements.reserve(r->elements);
            for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(replyOf(r->element[i]));
            break;
        default:
            out.type = Reply::Type::Nil;
    }
    return out;
}

std::optional<Redirect> parseRedirect(std::string_view text) {
    Redirect r;
    if (text.starts_with("MOVED ")) text.remove_prefix(6);
    else if (text.starts_with("ASK ")) { r.ask = true; text.remove_prefix(4); }
    else return std::nullopt;
    auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto slotText = text.substr(0, space);
    auto [p, ec] = std::from_chars(slotText.data(), slotText.data() + slotText.size(), r.slot);
    if (ec != std::errc{} || p != slotText.data() + slotText.size() || r.slot < 0 || r.slot >= kSlots)
        return std::nullopt;
    auto ep = parseAddr(text.substr(space + 1));
    if (!ep) return std::nullopt;
    r.to = std::move(ep).value();
    return r;
}

std::vector<SlotRange> slotRangesOf(const Reply& answer) {
    std::vector<SlotRange> out;
    for (const auto& range : answer.elements) {
        if (!range.isArray() || range.elements.size() < 3) continue;
        // An entry holds start, end and then its nodes, master first; the replicas after it are
        // not read.
        const auto& master = range.elements[2];
        if (!master.isArray() || master.elements.size() < 2) continue;
        // Clamping turns 16000..20000 into 16000..16383, while 17000..18000 becomes 17000..16383
        // and is dropped by the from > to test. Whatever passes is a valid slot range and fits in
        // int.
        const long long from = std::max(0LL, range.elements[0].integer);
        const long long to = std::min<long long>(range.elements[1].integer, kSlots - 1);
        const long long port = master.elements[1].integer;
        // A port no node can listen on would become a node that is dialled for ever.
        if (from > to || port < 1 || port > 65535) continue;
        out.push_back(SlotRange{int(from), int(to), Endpoint{master.elements[0].str, int(port)}});
    }
    return out;
}

}  // namespace brivanta::clients
