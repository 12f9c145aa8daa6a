// The engine's bitmaps seen as Qt images, without copying the rows.
#pragma once

#include <QImage>

#include "inspector/Bitmap.h"

// An image over the bitmap's rows (valid while the bitmap is unchanged);
// a null image for an empty bitmap.
QImage BitmapImage(const ffe::Bitmap& bitmap);
