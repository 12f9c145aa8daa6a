/*
 * Decides an output's picture size and display aspect, letting a usable asked size or aspect win
 * and otherwise falling back to the source's.
 */
#include "transcode/FFmpegGeometry.h"

namespace ffe {

TPictureSize AskedSize(const TAskedGeometry& asked) {
    if (asked.Width <= 0 || asked.Height <= 0)
        return {};
    return {asked.Width - asked.WidthCut, asked.Height - asked.HeightCut};
}

TGeometry ResolveGeometry(const TAskedGeometry& asked, const TSourcePicture& source) {
    TGeometry out;
    const TPictureSize size = AskedSize(asked);
    // The asked size already lacks its cuts, so Crop comes off only the source's size.
    if (size.Width > 0 && size.Height > 0) {
        out.Width = size.Width;
        out.Height = size.Height;
    } else {
        out.Width = source.Width - asked.Crop.Left - asked.Crop.Right;
        out.Height = source.Height - asked.Crop.Top - asked.Crop.Bottom;
    }
    out.Aspect = asked.Aspect > 0 ? asked.Aspect : source.Aspect;
    return out;
}

} // namespace ffe
