// The profile chooser through its real lists: hover, category switching, the
// scroll buttons, a profile click, and the drawing rules.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FMFloatConvert.h"
#include "WindowTestSupport.h"

using namespace windowtest;

namespace {

// Moves the mouse over a list item the way the viewport sees it: the
// chooser is a window of its own, so a global cursor move could land on
// another one.
void Hover(QListWidget* list, int row, QEvent::Type type = QEvent::MouseMove) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QMouseEvent move(type, at, list->viewport()->mapToGlobal(at),
                     type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                     type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
}

class Chooser : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    void Open(const QString& folder) {
        env_ = std::make_unique<ScopedEnv>("RMCONV_DATA_DIR", folder);
        adapter_ = std::make_unique<TPfDataAdapter>();
        ASSERT_TRUE(adapter_->Loaded) << adapter_->LoadError.toStdString();
        adapter_->AddProfileListener(4, [this](TProfile* p) { chosen_ << p; });
        form_ = std::make_unique<TFloatConvertForm>(*adapter_);
        form_->show();
        categories_ = form_->findChild<QListWidget*>("lstCatelog");
        profiles_ = form_->findChild<QListWidget*>("lstProfiles");
        up_ = form_->findChild<QToolButton*>("btnScrollUP");
        down_ = form_->findChild<QToolButton*>("btnScrollDown");
        ASSERT_TRUE(categories_ && profiles_ && up_ && down_);
    }

    std::unique_ptr<ScopedEnv> env_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    std::unique_ptr<TFloatConvertForm> form_;
    QListWidget* categories_ = nullptr;
    QListWidget* profiles_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QList<TProfile*> chosen_;
};

TEST_F(Chooser, HoverShowsTheCategoryUnderTheMouseAndKeepsAShownOne) {
    Open(ShippedFolder());
    EXPECT_EQ(form_->size(), QSize(492, 409));
    EXPECT_TRUE(form_->windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_EQ(categories_->count(), adapter_->GetCatalogEntries().size());
    ASSERT_GE(categories_->count(), 2);
    EXPECT_EQ(profiles_->count(), 0);

    Hover(categories_, 0);
    const TProfileList& first = *adapter_->GetProfiles(CommaText::split(categories_->item(0)->text())[0]);
    ASSERT_EQ(profiles_->count(), int(first.size()));
    EXPECT_EQ(profiles_->item(0)->text(), "Profile0");
    EXPECT_EQ(form_->ProfileAt(0), first[0].get());
    EXPECT_TRUE(categories_->item(0)->isSelected());

    // The same category again: the very same items stay.
    QListWidgetItem* kept = profiles_->item(0);
    Hover(categories_, 0);
    EXPECT_EQ(profiles_->item(0), kept);

    // Another one, by a press as well as by a move.
    Hover(categories_, 1, QEvent::MouseButtonPress);
    const TProfileList& second = *adapter_->GetProfiles(CommaText::split(categories_->item(1)->text())[0]);
    ASSERT_EQ(profiles_->count(), int(second.size()));
    EXPECT_EQ(form_->ProfileAt(0), second[0].get());
    EXPECT_TRUE(categories_->item(1)->isSelected());
}

TEST_F(Chooser, AProfileClickChoosesItAndHidesTheChooserAClickOnNothingIsIgnored) {
    Open(ShippedFolder());
    Hover(categories_, 0);
    ASSERT_GE(profiles_->count(), 2);

    // Nothing selected: neither the handler nor a click beside the items
    // chooses anything.
    form_->lstProfilesClick();
    QTest::mouseClick(profiles_->viewport(), Qt::LeftButton, {}, QPoint(5, profiles_->viewport()->height() - 2));
    EXPECT_TRUE(chosen_.isEmpty());
    EXPECT_TRUE(form_->isVisible());

    Hover(profiles_, 1);
    EXPECT_EQ(profiles_->currentRow(), 1); // the selection follows the mouse
    const QPoint at = profiles_->visualItemRect(profiles_->item(1)).center();
    QTest::mouseClick(profiles_->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(chosen_.size(), 1);
    EXPECT_EQ(chosen_[0], form_->ProfileAt(1));
    EXPECT_EQ(adapter_->CurrentProfile, form_->ProfileAt(1));
    EXPECT_FALSE(form_->isVisible());
}

// Two categories of 8 and 9 profiles, and one whose icon and name are not
// what the picture list and a plain split expect.
void WriteSizedCatalog(const CatalogFixture& f) {
    QString eight, nine;
    for (int i = 0; i < 9; ++i) {
        const QString id = QStringLiteral("P%1").arg(i);
        f.ProfileFile(QStringLiteral("profiles/%1.xml").arg(id), id, {});
        const QString ref = QStringLiteral("<profile href=\"profiles/%1.xml\"/>").arg(id);
        nine += ref;
        if (i < 8)
            eight += ref;
    }
    f.General(QStringLiteral("<category name=\"eight\" icon=\"0\" viewname=\"八个\">%1</category>"
                             "<category name=\"nine\" icon=\"1\" viewname=\"九个\">%2</category>"
                             "<category name=\"odd\" icon=\"12\" viewname=\"两 个, 词\">%1</category>")
                  .arg(eight, nine));
}

TEST_F(Chooser, ScrollButtonsWorkFromNineProfilesAndStepTheSelection) {
    CatalogFixture f;
    WriteSizedCatalog(f);
    Open(f.AppFolder());

    Hover(categories_, 0);
    EXPECT_EQ(profiles_->count(), 8);
    EXPECT_FALSE(up_->isEnabled());
    EXPECT_FALSE(down_->isEnabled());
    form_->btnScrollDownMouseEnter();
    EXPECT_FALSE(form_->findChild<QTimer*>("tmrSrollDown")->isActive());

    Hover(categories_, 1);
    EXPECT_EQ(profiles_->count(), 9);
    EXPECT_TRUE(up_->isEnabled());
    EXPECT_TRUE(down_->isEnabled());

    // Entering a button runs its timer, leaving stops it.
    QTimer* downTimer = form_->findChild<QTimer*>("tmrSrollDown");
    EXPECT_EQ(downTimer->interval(), 100);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(down_, &enter);
    EXPECT_TRUE(downTimer->isActive());
    QCoreApplication::sendEvent(down_, &leave);
    EXPECT_FALSE(downTimer->isActive());

    // Up at the first profile changes nothing; down stops at the last.
    profiles_->setCurrentRow(0);
    form_->tmrScrolUPTimer();
    EXPECT_EQ(profiles_->currentRow(), 0);
    for (int i = 0; i < 12; ++i)
        form_->tmrSrollDownTimer();
    EXPECT_EQ(profiles_->currentRow(), 8);
    form_->tmrScrolUPTimer();
    EXPECT_EQ(profiles_->currentRow(), 7);
}

TEST_F(Chooser, EntriesAreSplitAsWrittenAndAnIconOutsideTheListDrawsNoPicture) {
    CatalogFixture f;
    WriteSizedCatalog(f);
    Open(f.AppFolder());
    // The name with a blank and a comma still finds its category.
    Hover(categories_, 2);
    EXPECT_EQ(profiles_->count(), 8);
    // A description the entry cuts short is whole in its tooltip.
    const auto* first = static_cast<const TProfile*>(profiles_->item(0)->data(Qt::UserRole).value<void*>());
    EXPECT_EQ(profiles_->item(0)->toolTip(), first->FullName + u'\n' + first->Desc);

    for (const auto& [text, index] : std::initializer_list<std::pair<const char*, int>>{
             {"0", 0}, {"8", 8}, {"9", -1}, {"12", -1}, {"-1", -1}, {"x", -1}, {"", -1}})
        EXPECT_EQ(form_->CategoryIcon(QString::fromLatin1(text)), index) << text;

    // Painting the odd entry (icon 12) draws its name and nothing past the list.
    QImage canvas(153, 34, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    form_->lstCatelogDrawItem(painter, canvas.rect(), 2, true);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(100, 2), QColor(127, 193, 255)); // the selection fill
    EXPECT_EQ(canvas.pixelColor(10, 10), QColor(Qt::white));     // no picture
}

TEST(ChooserRules, ALongDescriptionIsCutTo48CharactersAndTwoDots) {
    App();
    const QFontMetrics metrics(QApplication::font());
    const QString shortText = QStringLiteral("H.264视频编码");
    const int wide = 10000;
    EXPECT_EQ(TFloatConvertForm::FitDescription(shortText, metrics, wide), shortText);
    QString longText;
    while (metrics.horizontalAdvance(longText) < 451)
        longText += QStringLiteral("很长的说明");
    EXPECT_EQ(TFloatConvertForm::FitDescription(longText, metrics, wide), longText.left(48) + "..");

    // In the list's own width the cut lands before the edge, with its dots.
    const int room = 280;
    const QString fitted = TFloatConvertForm::FitDescription(longText, metrics, room);
    EXPECT_TRUE(fitted.endsWith("..")) << fitted.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(fitted), room);
    EXPECT_GT(metrics.horizontalAdvance(fitted + QStringLiteral("很")), room);
    EXPECT_TRUE(longText.startsWith(fitted.chopped(2)));
}

TEST(ChooserRules, APlaceOutsideTheScreenIsMovedInside) {
    const QRect screen(0, 0, 1024, 768);
    const QSize size(492, 409);
    const struct {
        QPoint wanted, placed;
    } cases[] = {
        {{100, 100}, {100, 100}}, {{900, 100}, {532, 100}}, {{100, 700}, {100, 359}},
        {{-50, -20}, {0, 0}},     {{2000, 2000}, {532, 359}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFloatConvertForm::FitOnScreen(c.wanted, size, screen), c.placed) << c.wanted.x() << "," << c.wanted.y();
}

} // namespace
