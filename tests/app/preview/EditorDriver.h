// Puts effects on an item the way a user does in the effects editor, with a
// scripted player. Apart from the conversion test's sources, which see the
// encoder's headers.
#pragma once

#include <cstdint>

class TPfDataAdapter;

struct EditedEffects {
    bool watermark = true;
};

// Clip from 2 s to 5 s on the editor's track, the crop frame's top-left
// handle dragged in to (70, 50), the text "WM" at 40 % / 40 % of the frame;
// then "完成", on the adapter's current item.
void EditWithTheEditor(TPfDataAdapter& adapter, int64_t duration,
                       const EditedEffects& what);
