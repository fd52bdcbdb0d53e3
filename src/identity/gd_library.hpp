#pragma once
// libgd, which draws the captchas, brings some forty image codec libraries with it (about 6 MB
// resident once loaded). It is opened when the first captcha is drawn rather than linked, so a
// process that draws none never carries them.
#include <gd.h>

#include "core/result.hpp"

namespace brivanta::identity {

struct GdLibrary {
    decltype(&gdImageCreateTrueColor) imageCreateTrueColor;
    decltype(&gdImageDestroy) imageDestroy;
    decltype(&gdImageFilledRectangle) imageFilledRectangle;
    decltype(&gdImageLine) imageLine;
    decltype(&gdImageSetThickness) imageSetThickness;
    decltype(&gdImageStringFT) imageStringFT;
    decltype(&gdImagePngPtr) imagePngPtr;
    decltype(&gdFree) free;
};

// The library, opened and its FreeType cache set up (which must happen before threads draw
// text at once) on the first call; the same outcome on every later one.
Result<const GdLibrary*> gdLibrary();

}  // namespace brivanta::identity
