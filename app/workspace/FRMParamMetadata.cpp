/*
 * Builds an empty page with a fixed height of 28 pixels.
 */
#include "FRMParamMetadata.h"

TParamMetadataFrm::TParamMetadataFrm(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FRMParamMetadata"));
    setFixedHeight(28);
}
