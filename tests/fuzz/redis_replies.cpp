// Redis replies: any bytes a server sends are read by hiredis into reply trees, which our reply
// handling reads without a fault; a redirection read is one Redis could have written and names a
// slot and a reachable port, and so does every range of a slot map.
#include <hiredis/hiredis.h>

#include <cctype>
#include <string>

#include "clients/redis_replies.hpp"
#include "property.hpp"

namespace {

using namespace brivanta;

bool validPort(int port) { return port >= 1 && port <= 65535; }

// hiredis allocates an array's element pointers as soon as it reads the count a server announces
// (the count times eight bytes, at once): counts past what any reply of ours holds are left out,
// since that allocation is the library's.
bool announcesHugeArray(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '*' || (i > 0 && data[i - 1] != '\n')) continue;
        size_t digits = 0;
        while (i + 1 + digits < size && std::isdigit(data[i + 1 + digits])) ++digits;
        if (digits > 6) return true;
    }
    return false;
}

void check(const clients::Reply& reply, int depth) {
    if (auto redirect = clients::parseRedirect(reply.str)) {
        fuzz::require(redirect->slot >= 0 && redirect->slot < clients::kSlots, "a redirection names a slot", reply.str);
        fuzz::require(validPort(redirect->to.port), "a redirection names a port", reply.str);
        const std::string again = std::string(redirect->ask ? "ASK " : "MOVED ") + std::to_string(redirect->slot) +
                                  " " + redirect->to.text();
        auto reread = clients::parseRedirect(again);
        fuzz::require(reread && reread->slot == redirect->slot && reread->ask == redirect->ask &&
                          reread->to.text() == redirect->to.text(),
                      "a redirection written again reads the same", reply.str + "\n" + again);
    }
    if (!reply.isArray()) return;
    for (const auto& range : clients::slotRangesOf(reply)) {
        fuzz::require(0 <= range.from && range.from <= range.to && range.to < clients::kSlots, "a slot range is in the map");
        fuzz::require(validPort(range.owner.port), "a slot range's owner has a port", std::to_string(range.owner.port));
    }
    if (depth < 8)
        for (const auto& element : reply.elements) check(element, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (announcesHugeArray(data, size)) return 0;
    redisReader* reader = redisReaderCreate();
    redisReaderFeed(reader, reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < 64; ++i) {
        void* raw = nullptr;
        if (redisReaderGetReply(reader, &raw) != REDIS_OK || !raw) break;
        const clients::Reply reply = clients::replyOf(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        check(reply, 0);
    }
    redisReaderFree(reader);
    return 0;
}
