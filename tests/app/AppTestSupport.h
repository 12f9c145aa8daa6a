// What the tests of the application share: a pixel comparison and dialogs
// answered by the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include "UiDialogs.h"
#include "UnitPfDataAdapter.h"

// The largest difference of one colour channel at a pixel.
inline int Difference(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// Every message is kept in Shown; the choosers answer with what the test put
// in Folder, Files, Font and Colour, and cancel when that is empty.
class RecordingDialogs : public IUiDialogs {
public:
    bool ChooseFolder(const QString&, QString& folder) override {
        if (Folder.isEmpty())
            return false;
        folder = Folder;
        return true;
    }
    QStringList ChooseFiles(const QString&) override { return Files; }
    bool ChooseFont(QFont& font) override {
        if (!Font)
            return false;
        font = *Font;
        return true;
    }
    bool ChooseColor(QColor& colour) override {
        if (!Colour.isValid())
            return false;
        colour = Colour;
        return true;
    }
    void Information(const QString& text) override { Shown << text; }
    void Warning(const QString& text) override { Shown << text; }
    void Report(const QString& text, const QString& detail) override {
        Shown << text;
        Details << detail;
    }
    bool Question(const QString& text) override {
        Shown << text;
        return Answer;
    }
    QStringList Shown;
    QStringList Details; // of the reports, beside their texts in Shown
    bool Answer = true;
    QString Folder;
    QStringList Files;
    std::optional<QFont> Font;
    QColor Colour;
};
