/*
 * Splits comma text into a profile's list of output extensions.
 */
#include "EntyProfile.h"

void TProfile::SetExtensions(const QString& items) {
    Extensions = CommaText::split(items);
}
