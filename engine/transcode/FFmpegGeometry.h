// An output's picture from what its options asked and what its source is.
// No library calls: the rules are plain arithmetic on the two records.
#pragma once

namespace ffe {

// Pixels cut off each edge of the source's picture.
struct TBands {
    int Top = 0, Bottom = 0, Left = 0, Right = 0;
};

// What the options asked of an output's picture, as they recorded it.
struct TAskedGeometry {
    int Width = 0, Height = 0;       // "s" (a disc target's size included); 0: the source's
    int WidthCut = 0, HeightCut = 0; // bands given after "s": the size asked is the cut picture
    TBands Crop;                     // "croptop", "cropbottom", "cropleft", "cropright"
    float Aspect = 0;                // of the display, "aspect" or a disc target's; 0: the source's
};

struct TPictureSize {
    int Width = 0, Height = 0;
};

// The decoded picture of the input stream an output is mapped to.
struct TSourcePicture {
    int Width = 0, Height = 0;
    float Aspect = 0; // of the display
};

struct TGeometry {
    int Width = 0, Height = 0; // encoded
    float Aspect = 0;          // of the display
};

// The size "s" asks less the bands given after it; 0 x 0 when none was asked.
TPictureSize AskedSize(const TAskedGeometry& asked);

// The encoded picture: the asked size, else the source's less the bands; the
// asked display aspect, else the source's.
TGeometry ResolveGeometry(const TAskedGeometry& asked, const TSourcePicture& source);

} // namespace ffe
