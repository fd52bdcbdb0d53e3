/*
 * Loads libgd at run time and hands out a table of its functions, filled once and shared by all
 * callers.
 */
#include "identity/gd_library.hpp"

#include <dlfcn.h>

#include <string>

namespace brivanta::identity {

namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& fn) {
    // Fn is deduced from the table's field, whose type comes from gd.h, so the cast follows the
    // declared signature.
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

Result<const GdLibrary*> open() {
    // The soname of Debian's libgd3, whose headers the build compiled against.
    void* handle = dlopen("libgd.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return makeError(std::string("cannot load libgd: ") + dlerror());
    // Static because the returned pointer must outlive this call.
    static GdLibrary gd;
    const bool all = resolve(handle, "gdImageCreateTrueColor", gd.imageCreateTrueColor) &&
                     resolve(handle, "gdImageDestroy", gd.imageDestroy) &&
                     resolve(handle, "gdImageFilledRectangle", gd.imageFilledRectangle) &&
                     resolve(handle, "gdImageLine", gd.imageLine) &&
                     resolve(handle, "gdImageSetThickness", gd.imageSetThickness) &&
                     resolve(handle, "gdImageStringFT", gd.imageStringFT) &&
                     resolve(handle, "gdImagePngPtr", gd.imagePngPtr) && resolve(handle, "gdFree", gd.free);
    if (!all) return makeError("libgd lacks a function the captcha draws with");
    decltype(&gdFontCacheSetup) fontCacheSetup;
    // Needed only here, hence a local and not a table field; a nonzero result means the setup
    // failed.
    if (!resolve(handle, "gdFontCacheSetup", fontCacheSetup) || fontCacheSetup() != 0)
        return makeError("cannot initialise FreeType for the captcha");
    return &gd;
}

}  // namespace

Result<const GdLibrary*> gdLibrary() {
    // Threads that arrive during the first call wait for it. A failure is kept too, so loading is
    // not tried again until the process restarts.
    static const Result<const GdLibrary*> loaded = open();
    return loaded;
}

}  // namespace brivanta::identity
