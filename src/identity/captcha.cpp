/*
 * Draws four-digit captchas as PNG data URLs and keeps their answers in memory until an attempt
 * uses them up. GenerateCaptcha draws the answer and id, renders the picture and saves the answer
 * only once the picture exists; a later verify on the same store settles the attempt. CaptchaStore
 * guards its map with one mutex and its collector thread with another, because set may have to
 * wait for a collection that itself needs the map.
 */
#include "identity/captcha.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "identity/gd_library.hpp"

namespace brivanta::identity {

// ---------------------------------------------------------------------------------------------
// Store

CaptchaStore::CaptchaStore(NowFn now, std::size_t collectAfter, Clock::duration maxAge)
    : now_(std::move(now)), collectAfter_(collectAfter), maxAge_(maxAge) {}

// The collector works on this object's members, and destroying a std::thread that is still
// joinable ends the process, so it is joined first.
CaptchaStore::~CaptchaStore() { waitForCollection(); }

void CaptchaStore::set(const std::string& id, const std::string& answer) {
    bool startCollection = false;
    TimePoint cutoff{};
    {
        std::lock_guard lock(mutex_);
        const TimePoint t = now_();
        // Storing under an id already present replaces both answer and time, and still counts
        // towards the next collection.
        entries_[id] = Entry{answer, t};
        // Counts stores, not entries held: with the default of 10240, the 10241st store since the
        // last collection starts a new one.
        if (++storedSinceCollection_ > collectAfter_) {
            storedSinceCollection_ = 0;
            startCollection = true;
            // The cutoff is fixed here so the background pass never calls the clock.
            cutoff = t - maxAge_;
        }
    }
    if (!startCollection) return;

    // mutex_ has been released by now: the join below waits for a pass that needs mutex_, so
    // holding it here could deadlock. The join cannot be dropped either, since assigning to a
    // joinable std::thread terminates the process.
    std::lock_guard guard(collectorMutex_);
    if (collector_.joinable()) collector_.join();  // a previous pass; long finished in practice
    try {
        collector_ = std::thread([this, cutoff] { collect(cutoff); });
    } catch (const std::system_error&) {
        collect(cutoff);  // no thread to be had: collect on the caller's thread instead
    }
}

bool CaptchaStore::verify(const std::string& id, std::string_view answer) {
    // Returns before the lookup, so an empty answer does not use up the captcha.
    if (id.empty() || answer.empty()) return false;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // Compared before the erase, which invalidates the iterator and the answer it refers to.
    const bool match = it->second.answer == answer;
    entries_.erase(it);  // one attempt per captcha, right or wrong
    return match;
}

std::size_t CaptchaStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void CaptchaStore::waitForCollection() {
    std::lock_guard guard(collectorMutex_);
    // A joined thread is no longer joinable, so a repeated call returns at once.
    if (collector_.joinable()) collector_.join();
}

// An entry stored exactly at the cutoff stays. With a maximum age of 10 minutes, a pass triggered
// at minute 25 removes what was stored before minute 15.
void CaptchaStore::collect(TimePoint cutoff) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [cutoff](const auto& kv) { return kv.second.storedAt < cutoff; });
}

CaptchaStore& defaultCaptchaStore() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static CaptchaStore* store = new CaptchaStore();
    return *store;
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

constexpr std::string_view kDigits = "1234567890";
constexpr std::string_view kIdAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kNoiseAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,.[]<>";
constexpr std::size_t kAnswerLength = 4;
constexpr std::size_t kIdLength = 20;

constexpr std::array<const char*, 6> kFontPaths = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
};

std::vector<std::string> installedFonts() {
    std::vector<std::string> found;
    for (const char* path : kFontPaths) {
        // The error_code overload keeps an unreadable path from throwing; such a face is just left
        // out.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) found.emplace_back(path);
    }
    return found;
}

Error noFontError() {
    return makeError("no captcha font found: install fonts-dejavu-core (looked for " +
                     std::string(kFontPaths[0]) + " and five other DejaVu faces)");
}

// Characters picked uniformly from `alphabet` with a CSPRNG (rejection sampling, no bias):
// the answer and the id must not be predictable.
Result<std::string> secureRandomText(std::string_view alphabet, std::size_t length) {
    // The alphabet must hold 1 to 256 characters. For ten digits the limit is 250: if bytes 250 to
    // 255 were kept, the first six digits would each come up 26 times in 256 and the others 25.
    const unsigned limit = 256 - 256 % alphabet.size();
    std::string out;
    out.reserve(length);
    unsigned char buf[64];
    while (out.size() < length) {
        if (RAND_bytes(buf, sizeof buf) != 1) return makeError("RAND_bytes failed");
        for (unsigned char b : buf) {
            if (b >= limit) continue;
            out += alphabet[b % alphabet.size()];
            if (out.size() == length) break;
        }
    }
    return out;
}

// Layout randomness (colours, positions) need not be secret.
class Dice {
public:
    Dice() : gen_(std::random_device{}()) {}
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    double between(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(gen_);
    }
    // The container must not be empty, or the range would run from 0 to -1.
    template <class C>
    const auto& pick(const C& c) {
        return c[static_cast<std::size_t>(between(0, static_cast<int>(c.size()) - 1))];
    }

private:
    std::mt19937 gen_;
};

// Each channel is drawn separately, so lo and hi set the brightness while the hue varies: 10 to
// 110 gives dark ink, 215 to 250 a pale ground.
int colour(Dice& dice, int lo, int hi) {
    return gdTrueColor(dice.between(lo, hi), dice.between(lo, hi), dice.between(lo, hi));
}

// A cubic Bézier from the left edge to the right edge, drawn as short segments.
void drawCurve(const GdLibrary& gd, gdImagePtr im, Dice& dice) {
    const double x0 = dice.between(-10.0, 20.0), y0 = dice.between(8.0, 72.0);
    const double x3 = dice.between(220.0, 250.0), y3 = dice.between(8.0, 72.0);
    const double x1 = dice.between(50.0, 110.0), y1 = dice.between(-20.0, 100.0);
    const double x2 = dice.between(130.0, 190.0), y2 = dice.between(-20.0, 100.0);
    gd.imageSetThickness(im, dice.between(1, 2));
    const int c = colour(dice, 60, 170);
    constexpr int kSteps = 80;
    int px = static_cast<int>(x0), py = static_cast<int>(y0);
    // The four weights add up to 1: at i = 40, t is 0.5 and they are 1/8, 3/8, 3/8 and 1/8. The
    // last step has t = 1 and ends on (x3, y3).
    for (int i = 1; i <= kSteps; ++i) {
        const double t = double(i) / kSteps, u = 1 - t;
        const double x = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        const double y = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
        const int nx = static_cast<int>(std::lround(x)), ny = static_cast<int>(std::lround(y));
        gd.imageLine(im, px, py, nx, ny, c);
        px = nx;
        py = ny;
    }
    // Thickness is a setting of the image, so it would otherwise carry over to later lines.
    gd.imageSetThickness(im, 1);
}

// Draws `ch` so that its (rotated) bounding box is centred on (cx, cy).
Status drawChar(const GdLibrary& gd, gdImagePtr im, char ch, const std::string& font, double size, double angle,
                int cx, int cy, int colour) {
    const char text[2] = {ch, '\0'};
    int box[8];
    // A null image only measures.
    if (const char* err = gd.imageStringFT(nullptr, box, colour, const_cast<char*>(font.c_str()),
                                          size, angle, 0, 0, text))
        return makeError(std::string("captcha font ") + font + ": " + err);
    // box holds the x and y of four corners. Once the text is rotated, no fixed corner is the
    // leftmost or topmost, so all four are compared.
    const int minX = std::min({box[0], box[2], box[4], box[6]});
    const int maxX = std::max({box[0], box[2], box[4], box[6]});
    const int minY = std::min({box[1], box[3], box[5], box[7]});
    const int maxY = std::max({box[1], box[3], box[5], box[7]});
    // Keep the glyph inside the image even after jitter.
    int left = std::clamp(cx - (maxX - minX) / 2, 1, std::max(1, kCaptchaWidth - 1 - (maxX - minX)));
    int top = std::clamp(cy - (maxY - minY) / 2, 1, std::max(1, kCaptchaHeight - 1 - (maxY - minY)));
    // gd takes the text origin, not the box corner, so the measured offset is subtracted. A box
    // from x = -2 to 28 centred on 90 gets left = 75 and origin 77, and so covers 75 to 105. Font,
    // size and angle must match the measuring call.
    if (const char* err = gd.imageStringFT(im, box, colour, const_cast<char*>(font.c_str()), size,
                                          angle, left - minX, top - minY, text))
        return makeError(std::string("captcha font ") + font + ": " + err);
    return {};
}

// Neither answer nor fonts may be empty: the slot width divides by the answer's length and a face
// is picked for each character. Painting runs from back to front, ground, curves, decoys, then
// digits, so the digits are never covered. The image is freed on every return path.
Result<std::string> renderPng(const GdLibrary& gd, const std::string& answer, const std::vector<std::string>& fonts) {
    std::unique_ptr<gdImage, decltype(gd.imageDestroy)> im(gd.imageCreateTrueColor(kCaptchaWidth, kCaptchaHeight),
                                                           gd.imageDestroy);
    if (!im) return makeError("gdImageCreateTrueColor failed");
    Dice dice;

    gd.imageFilledRectangle(im.get(), 0, 0, kCaptchaWidth - 1, kCaptchaHeight - 1,
                           colour(dice, 215, 250));

    const int curves = dice.between(3, 4);
    for (int i = 0; i < curves; ++i) drawCurve(gd, im.get(), dice);

    // Decoys in paler ink and smaller type, so they blur the image without passing for answer.
    for (int i = 0; i < 2; ++i) {
        Status st = drawChar(gd, im.get(), dice.pick(kNoiseAlphabet), dice.pick(fonts),
                             dice.between(14.0, 20.0), dice.between(-0.6, 0.6),
                             dice.between(15, kCaptchaWidth - 15), dice.between(15, kCaptchaHeight - 15),
                             colour(dice, 140, 200));
        if (!st) return st.error();
    }

    // Four digits get slots of 60 pixels with centres at 30, 90, 150 and 210. The jitter of up to
    // 6 pixels is small against the slot, so the digits keep their reading order.
    const int slot = kCaptchaWidth / static_cast<int>(answer.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const int cx = slot * static_cast<int>(i) + slot / 2 + dice.between(-6, 6);
        const int cy = kCaptchaHeight / 2 + dice.between(-8, 8);
        Status st = drawChar(gd, im.get(), answer[i], dice.pick(fonts), dice.between(30.0, 36.0),
                             dice.between(-0.35, 0.35), cx, cy, colour(dice, 10, 110));
        if (!st) return st.error();
    }

    int size = 0;
    // The PNG buffer is allocated by gd and has to go back through gd's own free.
    std::unique_ptr<void, decltype(gd.free)> png(gd.imagePngPtr(im.get(), &size), gd.free);
    if (!png || size <= 0) return makeError("gdImagePngPtr failed");

    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a closing NUL, hence the + 1. For 100 bytes that is 4 * 34 + 1 = 137; the call
    // returns 136 and the resize below drops the NUL.
    std::string b64(4 * ((static_cast<std::size_t>(size) + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                  static_cast<const unsigned char*>(png.get()), size);
    if (n < 0) return makeError("EVP_EncodeBlock failed");
    b64.resize(static_cast<std::size_t>(n));
    return b64;
}

}  // namespace

// Looks at the disk on each call, unlike GenerateCaptcha, which keeps the list from its first
// call.
Status CheckCaptchaFonts() {
    if (installedFonts().empty())
        return noFontError();
    return {};
}

Result<CaptchaImage> GenerateCaptcha(CaptchaAnswers& store) {
    // Looked up once: the faces do not come and go while the server runs.
    static const std::vector<std::string> fonts = installedFonts();
    if (fonts.empty())
        return noFontError();
    // The library may be unavailable; that ends the call before any random text is drawn.
    auto gd = gdLibrary();
    if (!gd) return gd.error();

    auto answer = secureRandomText(kDigits, kAnswerLength);
    if (!answer) return answer.error();
    auto id = secureRandomText(kIdAlphabet, kIdLength);
    if (!id) return id.error();

    auto png = renderPng(**gd, answer.value(), fonts);
    if (!png) return png.error();

    // Must come before the moves below, which empty id and answer. If saving fails the picture is
    // dropped, since no login could be checked against it.
    if (Status st = store.save(id.value(), answer.value()); !st) return st.error();
    return CaptchaImage{std::move(id).value(), std::move(answer).value(),
                        "data:image/png;base64," + std::move(png).value()};
}

}  // namespace brivanta::identity
