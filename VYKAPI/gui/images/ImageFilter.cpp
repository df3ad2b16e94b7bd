/*
 * The default filter returns the very image it was given, not a copy.
 */
#include "VYKAPI/gui/images/ImageFilter.h"

namespace VYKAPI {

SmartPtr<Image> ImageFilter::Apply(Image* image) {
    return image;
}

} // namespace VYKAPI
