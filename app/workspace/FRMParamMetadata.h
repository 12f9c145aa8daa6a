// Page 3 of the full parameter panel: shown for profiles that carry
// metadata; it has no settings of its own yet.
#pragma once

#include <QFrame>

class TParamMetadataFrm : public QFrame {
    Q_OBJECT
public:
    explicit TParamMetadataFrm(QWidget* parent = nullptr);
};
