/*
 * Drives the effects editor from fileOpened to the all-effects button, setting clip, crop and, if
 * asked, watermark on the adapter's current item.
 */
#include "EditorDriver.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "FMEffects.h"
#include "PreviewTestSupport.h"
#include "TrackBar.h"

using namespace previewtest;

void EditWithTheEditor(TPfDataAdapter& adapter, int64_t duration,
                       const EditedEffects& what) {
    RecordingDialogs dialogs;
    auto player = std::make_unique<FakePlayer>();
    // Taken before the move: the form owns the player from then on.
    FakePlayer* fake = player.get();
    TEffectForm form(adapter, std::move(player), dialogs);
    form.show();
    fake->fileOpened(duration);
    const auto at = [&](int64_t us) {
        const int max = form.strckbrProcess->maximum();
        // Rounded up to a whole step: with 717 steps over 10 s, 2 s is 143.4 and becomes 144,
        // never a place before the time asked.
        form.strckbrProcess->setValue(static_cast<int>((max * us + duration - 1) / duration));
    };
    at(2'000'000);
    form.btnSetBegin->click();
    at(5'000'000);
    form.btnSetEnd->click();
    QTest::mousePress(form.pbPreview, Qt::LeftButton, {}, {2, 2});
    QTest::mouseMove(form.pbPreview, {70, 50});
    QTest::mouseRelease(form.pbPreview, Qt::LeftButton, {}, {70, 50});
    if (what.watermark) {
        form.editWMContent->setText(QStringLiteral("WM"));
        form.editWRTop->setValue(40);
        form.editWRLeft->setValue(40);
    }
    form.btnAllEffect->click();
}
