// Crop margins of one conversion item, each a percentage (0..100) of the
// picture dimension it cuts.
#pragma once

class TCropEft {
public:
    bool Enabled = false;
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};
