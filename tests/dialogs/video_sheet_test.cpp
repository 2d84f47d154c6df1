// Transfer Parameters: what the Video and Palette pages show, what they refuse, and what
// confirming stores in the application object.
#include "ui/qamo_app.h"
#include "dialogs/video_sheet.h"
#include "tests/support/recorders.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// Fixture for the sheet built on the global theApp. GoogleTest makes a new instance for each test,
// but theApp outlives them all, so SetUp writes the fields the tests rely on. The keep-going,
// archive and timelapse fields are not among them, and the tests that use those set them
// themselves.
class VideoSheet : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A connected driver without a window: the pages take the driver path from m_bCapConnected
        // alone.
        theApp.m_hCapWnd = nullptr;
        theApp.m_bCapConnected = TRUE;
        // Zeroed capabilities mean fDriverSuppliesPalettes is false, so the palette buttons refuse
        // until a test sets the flag.
        theApp.m_CapDriverCaps = CAPDRIVERCAPS{};
        // The capture interval is in microseconds and the preview interval in milliseconds, so
        // 66000 and 66 are the same 0.066 seconds on the page.
        theApp.m_nCapRate = 66000;
        theApp.m_nFrameRate = 66;
        theApp.m_bTextWindow = TRUE;
        // 77 is also the lowest height the spin box takes, so the stored value is shown unclamped.
        theApp.m_nWindowHeight = 77;
        theApp.m_nImageType = ImageType::Rgb24;
        theApp.m_nQuality = 75;
        theApp.m_nSampleFrames = 10;
        theApp.m_bGenPal = FALSE;
        theApp.m_bInitPalette = TRUE;
        // The chooser is shared by all palette pages, so the one it replaces is kept for TearDown.
        // The lambda captures this and must not stay installed once the fixture is gone. It opens
        // no dialog: it notes whether a save or a load was asked for and answers with nextFile.
        previousFiles = CVideoPalette::SetFileChooser([this](QWidget*, bool bSave) {
            chooserCalls.push_back(bSave);
            return nextFile;
        });
    }
    void TearDown() override
    {
        // Must run while the fixture still exists, since the installed lambda writes to its
        // members.
        CVideoPalette::SetFileChooser(previousFiles);
        theApp.m_bCapConnected = FALSE;
    }

    // Collects the message boxes the sheet raises, so that a refusal can be checked by count and
    // text. It keeps them until cleared, which is why the table-driven tests empty it for each
    // row.
    MessageBoxRecorder boxes;
    CVideoPalette::FileChooser previousFiles;
    // One entry for each chooser call, in order: true for save, false for load.
    std::vector<bool> chooserCalls;
    // What the next chooser call returns; empty stands for a cancelled choice.
    std::string nextFile;
};

TEST_F(VideoSheet, ShowsTheStoredValues)
{
    // The third argument is the index of the page to open on: 0 for Video, 1 for Palette.
    CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
    EXPECT_EQ(sheet.windowTitle(), "Transfer Parameters");
    ASSERT_EQ(sheet.tabs()->count(), 2);
    EXPECT_EQ(sheet.tabs()->tabText(0), "  Video  ");
    EXPECT_EQ(sheet.tabs()->tabText(1), "  Palette  ");
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    CVideoSetup& page = sheet.m_pageVideo;
    // 66000 / 1000000 and, on the next line, 66 / 1000 both give 0.066.
    EXPECT_EQ(page.captureRateEdit()->text(), "0.066");
    EXPECT_EQ(page.previewRateEdit()->text(), "0.066");
    EXPECT_EQ(page.windowHeightSpin()->minimum(), 77);
    EXPECT_EQ(page.windowHeightSpin()->maximum(), 500);
    EXPECT_EQ(page.windowHeightSpin()->value(), 77);
    EXPECT_EQ(page.qualitySlider()->minimum(), 0);
    EXPECT_EQ(page.qualitySlider()->maximum(), 100);
    EXPECT_EQ(page.qualitySlider()->tickInterval(), 10);
    EXPECT_EQ(page.qualitySlider()->value(), 75);
    EXPECT_EQ(page.qualityValueLabel()->text(), "75");
    // triggerAction moves the slider as a user's page step would. The label is compared with
    // whatever value results, so the size of the step is left open.
    page.qualitySlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(page.qualityValueLabel()->text(), QString::number(page.qualitySlider()->value()));
    // Without this, a step that moved nothing would let the label check above pass on the old 75.
    EXPECT_NE(page.qualitySlider()->value(), 75);
    EXPECT_FALSE(page.gifButton()->isEnabled());
    EXPECT_TRUE(page.jpegButton()->isChecked());
    EXPECT_TRUE(page.fontButton()->isEnabled());

    // Clearing the strip switch disables its height and font.
    QTest::mouseClick(page.enableTextWindowBox(), Qt::LeftButton, {},
                      page.enableTextWindowBox()->rect().center());
    EXPECT_FALSE(page.windowHeightSpin()->isEnabled());
    EXPECT_FALSE(page.fontButton()->isEnabled());
}

// Apply waits for an edit on a page; it applies as OK does, refuses as OK does, and leaves the
// sheet open.
TEST_F(VideoSheet, AnEditEnablesApplyWhichAppliesAndKeepsTheSheetOpen)
{
    // One way of editing the sheet, with the page it happens on and a name for the failure trace.
    struct Edit {
        const char* name;
        int page;
        std::function<void(CVideo&)> edit;
    };
    // Each row changes one setting to a value the check below recognises: "5" typed after 0.066
    // makes 0.0665, or 66500 microseconds; one slider step makes 75 into 76; the click clears the
    // strip switch; the frames become 2.
    const Edit edits[] = {
        {"capture rate", 0,
         [](CVideo& sheet) { QTest::keyClicks(sheet.m_pageVideo.captureRateEdit(), "5"); }},
        {"quality", 0,
         [](CVideo& sheet) {
             sheet.m_pageVideo.qualitySlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
         }},
        {"strip switch", 0,
         [](CVideo& sheet) {
             QCheckBox* box = sheet.m_pageVideo.enableTextWindowBox();
             QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
         }},
        {"sample frames", 1,
         [](CVideo& sheet) {
             // Selecting first makes the "2" replace the 10. Appended, it would give 102, which is
             // above the limit of 100.
             sheet.m_pagePalette.sampleFramesEdit()->selectAll();
             QTest::keyClicks(sheet.m_pagePalette.sampleFramesEdit(), "2");
         }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // The previous row's Apply has been stored in theApp. Left there, a quality of 76 would
        // satisfy the check for the rows that follow, whatever their own Apply did.
        theApp.m_nCapRate = 66000;
        theApp.m_nQuality = 75;
        theApp.m_bTextWindow = TRUE;
        theApp.m_nSampleFrames = 10;
        // The sheet opens on the page to be edited, because a page never shown is not applied.
        CVideo sheet("Transfer Parameters", nullptr, e.page, theApp);
        sheet.show();
        // Filling the fields from theApp and showing the sheet must not count as an edit.
        ASSERT_FALSE(sheet.applyButton()->isEnabled());
        e.edit(sheet);
        ASSERT_TRUE(sheet.applyButton()->isEnabled());
        QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
        EXPECT_TRUE(sheet.isVisible()) << "the sheet stays open";
        EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "nothing left to apply";
        // One match is enough, because the four settings were reset above and each edit touches
        // just one of them.
        const bool applied = theApp.m_nCapRate == 66500 || theApp.m_nQuality == 76 ||
                             !theApp.m_bTextWindow || theApp.m_nSampleFrames == 2;
        EXPECT_TRUE(applied);
    }
    // A value refused on Apply keeps it enabled, with the sheet and the value as they were.
    CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
    sheet.show();
    // The field then reads 0.066x, which is not a number.
    QTest::keyClicks(sheet.m_pageVideo.captureRateEdit(), "x");
    QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Please enter a number.");
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    // 66000 is what the last row of the loop set before it edited only the sample frames.
    EXPECT_EQ(theApp.m_nCapRate, 66000);
}

TEST_F(VideoSheet, UnchangedConfirmationStoresTheSameIntervals)
{
    // Confirming must not round an untouched interval. If 66667 went through text of three
    // decimals, it would come back from 0.067 as 67000; 1 microsecond would come back as 0.
    for (int capRate : {66000, 66667, 100000, 1000000, 1}) {
        SCOPED_TRACE(capRate);
        theApp.m_nCapRate = capRate;
        theApp.m_nFrameRate = 66;
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(theApp.m_nCapRate, capRate);
        // The capture parameters carry the same interval as m_nCapRate, so the two must be stored
        // together.
        EXPECT_EQ(int(theApp.m_CaptureParms.dwRequestMicroSecPerFrame), capRate);
        EXPECT_EQ(theApp.m_nFrameRate, 66);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(VideoSheet, IntervalsTypedInSeconds)
{
    // Both fields are typed in seconds, but capture is stored in microseconds and preview in
    // milliseconds. 999 is the upper limit, and its 999000000 microseconds still fit a 32-bit int.
    // A preview of 0 and a leading blank are accepted.
    const struct {
        const char* capture;
        const char* preview;
        int microseconds;
        int milliseconds;
    } cases[] = {
        {"1", "0.1", 1000000, 100},
        {"0.5", "0", 500000, 0},
        {"999", "999", 999000000, 999000},
        {" 0.25", "2", 250000, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        sheet.m_pageVideo.captureRateEdit()->setText(c.capture);
        sheet.m_pageVideo.previewRateEdit()->setText(c.preview);
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(theApp.m_nCapRate, c.microseconds);
        EXPECT_EQ(theApp.m_nFrameRate, c.milliseconds);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(VideoSheet, RefusedIntervalsKeepTheSheetOpen)
{
    // Text that is no number gets one message, a number outside 0 to 999 the other. "nan" counts
    // as no number, although common parsers read it as a floating-point value. In the last row the
    // capture interval is good and only the preview is refused.
    const struct {
        const char* capture;
        const char* preview;
        const char* message;
    } cases[] = {
        {"1000", "0.066", "Please enter a number between 0 and 999."},
        {"-1", "0.066", "Please enter a number between 0 and 999."},
        {"abc", "0.066", "Please enter a number."},
        {"1x", "0.066", "Please enter a number."},
        {"", "0.066", "Please enter a number."},
        {"0.066", "nan", "Please enter a number."},
        {"0.5", "1000", "Please enter a number between 0 and 999."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        // The recorder keeps its boxes from row to row, and the check below wants exactly one from
        // this click.
        boxes.boxes.clear();
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        // The sheet has to be visible first, or the later check that it stayed open would mean
        // nothing.
        sheet.show();
        sheet.m_pageVideo.captureRateEdit()->setText(c.capture);
        sheet.m_pageVideo.previewRateEdit()->setText(c.preview);
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        EXPECT_TRUE(sheet.isVisible());
        // Holds for the last row too: its valid 0.5 must not be stored as 500000 when the preview
        // beside it is refused.
        EXPECT_EQ(theApp.m_nCapRate, 66000);
        EXPECT_EQ(theApp.m_nFrameRate, 66);
        // A refused value also keeps the page in front.
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.tabs()->currentIndex(), 0);
        // The refused switch must not mark the palette page as shown, since being shown is what
        // makes its values apply.
        EXPECT_FALSE(sheet.paletteShown());
    }
}

TEST_F(VideoSheet, ConfirmingStoresTypeQualityAndStrip)
{
    theApp.m_nImageType = ImageType::PaletteIndex8; // "GIF", shown though disabled, stays
    {
        // The inner blocks end each sheet before the next one is built, so every sheet starts from
        // what theApp holds by then.
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        EXPECT_TRUE(sheet.m_pageVideo.gifButton()->isChecked());
        sheet.m_pageVideo.qualitySlider()->setValue(40);
        sheet.m_pageVideo.windowHeightSpin()->setValue(120);
        sheet.accept();
    }
    EXPECT_EQ(theApp.m_nImageType, ImageType::PaletteIndex8);
    EXPECT_EQ(theApp.m_nQuality, 40);
    EXPECT_EQ(theApp.m_nWindowHeight, 120);

    theApp.m_nImageType = ImageType(2); // neither button
    {
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        EXPECT_FALSE(sheet.m_pageVideo.gifButton()->isChecked());
        EXPECT_FALSE(sheet.m_pageVideo.jpegButton()->isChecked());
        // The switch starts on, so this click turns the strip off. The height stored earlier, 120,
        // must survive even though its spin box is now disabled.
        sheet.m_pageVideo.enableTextWindowBox()->click();
        sheet.accept();
    }
    // With neither button checked there is no choice to store, so the unknown type is left as it
    // was.
    EXPECT_EQ(theApp.m_nImageType, ImageType(2));
    EXPECT_FALSE(theApp.m_bTextWindow);
    EXPECT_EQ(theApp.m_nWindowHeight, 120);

    // Cancel stores nothing; without a driver only the intervals are kept.
    {
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        sheet.m_pageVideo.qualitySlider()->setValue(90);
        sheet.reject();
    }
    // 40 is from the first confirmed sheet; the cancelled 90 must not replace it.
    EXPECT_EQ(theApp.m_nQuality, 40);
    theApp.m_bCapConnected = FALSE;
    {
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        sheet.m_pageVideo.qualitySlider()->setValue(90);
        sheet.m_pageVideo.captureRateEdit()->setText("2");
        sheet.accept();
    }
    EXPECT_EQ(theApp.m_nQuality, 40);
    // The typed 2 seconds are stored as 2000000 microseconds, while the 90 set on the same sheet
    // is dropped.
    EXPECT_EQ(theApp.m_nCapRate, 2000000);
}

// "Keep going after a failure" shows the setting and stores it on OK, with or without a driver
// (it is none of the driver's); Cancel keeps it.
TEST_F(VideoSheet, KeepGoingIsShownAndStoredOnOk)
{
    theApp.m_bKeepGoing = FALSE;
    // Each pass takes the setting from off to on and back to off, so the second pass starts from
    // the same state as the first.
    for (BOOL connected : {TRUE, FALSE}) {
        theApp.m_bCapConnected = connected;
        {
            CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
            EXPECT_FALSE(sheet.m_pageVideo.keepGoingBox()->isChecked());
            sheet.m_pageVideo.keepGoingBox()->click();
            sheet.reject();
        }
        EXPECT_FALSE(theApp.m_bKeepGoing);
        {
            CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
            sheet.m_pageVideo.keepGoingBox()->click();
            sheet.accept();
        }
        EXPECT_TRUE(theApp.m_bKeepGoing) << "driver connected: " << connected;
        {
            CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
            EXPECT_TRUE(sheet.m_pageVideo.keepGoingBox()->isChecked());
            sheet.m_pageVideo.keepGoingBox()->click();
            sheet.accept();
        }
        EXPECT_FALSE(theApp.m_bKeepGoing);
    }
}

TEST_F(VideoSheet, FontIsChosenFromTheCaptionFieldsAndGivenOnlyOnOk)
{
    QFont captionFont("Sans", 11);
    int fontsSet = 0;
    // Stands in for the caption fields: the first function hands out their current font and
    // reports success, the second takes the new one and counts the calls.
    CaptionFontAccess access{[&](QFont& font) {
                                 font = captionFont;
                                 return true;
                             },
                             [&](const QFont& font) {
                                 captionFont = font;
                                 ++fontsSet;
                             }};
    QFont shown;
    // Notes the font it is offered, then answers with size 20 as if the user had picked it. It
    // captures locals by reference, so the previous chooser must be back before the test returns.
    auto previous = CVideoSetup::SetFontChooser([&](QFont& font, QWidget*) {
        shown = font;
        font.setPointSize(20);
        return true;
    });
    {
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp, access);
        sheet.m_pageVideo.fontButton()->click();
        // Size 11 shows that the chooser was offered the caption's font and not a default one.
        EXPECT_EQ(shown.pointSize(), 11);
        sheet.reject();
    }
    EXPECT_EQ(fontsSet, 0);
    {
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp, access);
        sheet.m_pageVideo.fontButton()->click();
        sheet.accept();
    }
    // The choice waits in the sheet and is handed over once, by accept().
    EXPECT_EQ(fontsSet, 1);
    EXPECT_EQ(captionFont.pointSize(), 20);
    CVideoSetup::SetFontChooser(previous);
}

TEST_F(VideoSheet, PalettePageRangeAndSettings)
{
    // The limits 1 and 100 are accepted and their neighbours 0 and 101 refused; text that is no
    // integer gets a message of its own.
    const struct {
        const char* frames;
        const char* message; // null: accepted
    } cases[] = {
        {"1", nullptr},
        {"100", nullptr},
        {"0", "Please enter an integer between 1 and 100."},
        {"101", "Please enter an integer between 1 and 100."},
        {"ten", "Please enter a positive integer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        boxes.boxes.clear();
        // An accepted row stores its own count, while each sheet is expected to open showing 10.
        theApp.m_nSampleFrames = 10;
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        // Needed for the edits below to count, as accept() skips a palette page that was never
        // shown.
        ASSERT_TRUE(sheet.SetActivePage(1));
        CVideoPalette& page = sheet.m_pagePalette;
        EXPECT_EQ(page.sampleFramesEdit()->text(), "10");
        EXPECT_FALSE(page.autoUpdateBox()->isEnabled());
        EXPECT_TRUE(page.initOnStartupBox()->isChecked());
        page.sampleFramesEdit()->setText(c.frames);
        page.initOnStartupBox()->click();
        sheet.accept();
        if (c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, c.message);
            // Rejected is 0, the result a QDialog has before it is closed, so this shows that
            // accept() stopped short.
            EXPECT_EQ(sheet.result(), QDialog::Rejected);
            EXPECT_FALSE(sheet.SetActivePage(0));
            EXPECT_EQ(theApp.m_nSampleFrames, 10);
            // The start-up box was clicked as well, but one refused field keeps the whole page
            // from being stored.
            EXPECT_TRUE(theApp.m_bInitPalette);
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(theApp.m_nSampleFrames, std::stoi(c.frames));
            EXPECT_FALSE(theApp.m_bInitPalette);
            EXPECT_FALSE(theApp.m_bGenPal);
            // The click stored FALSE; the next row expects the box to be checked when its sheet
            // opens.
            theApp.m_bInitPalette = TRUE;
        }
    }

    // A page never shown is not applied.
    theApp.m_nSampleFrames = 10;
    CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
    sheet.m_pagePalette.sampleFramesEdit()->setText("50");
    sheet.accept();
    EXPECT_EQ(theApp.m_nSampleFrames, 10);
}

TEST_F(VideoSheet, PaletteButtonsNeedADriverWithPalettes)
{
    CVideo sheet("Transfer Parameters", nullptr, 1, theApp);
    CVideoPalette& page = sheet.m_pagePalette;
    page.saveButton()->click();
    page.loadButton()->click();
    // One box for each button, as neither works without a driver that supplies palettes.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.text, "The capture driver does not support this feature");
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_TRUE(box.flags & MB_ICONERROR);
    }
    // The driver is checked before the user is asked for a file.
    EXPECT_TRUE(chooserCalls.empty());

    boxes.boxes.clear();
    // Set while the sheet is already open: the buttons read the capability when clicked, not when
    // the page is built.
    theApp.m_CapDriverCaps.fDriverSuppliesPalettes = TRUE;
    page.saveButton()->click();
    nextFile = "/tmp/first.pal";
    page.loadButton()->click();
    nextFile = "/tmp/second.pal";
    page.loadButton()->click();
    nextFile.clear(); // Cancel keeps the earlier choice
    page.loadButton()->click();
    EXPECT_TRUE(boxes.boxes.empty());
    // One save, then three loads, the cancelled one included.
    EXPECT_EQ(chooserCalls, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(page.m_strPaletteFile, "/tmp/second.pal");
}

} // namespace

namespace
{
// The Archive group: what it is given is stored on OK; a name that could leave the user's
// folders, or a rule that cannot be read, keeps the sheet open with the field's own message.
TEST_F(VideoSheet, ArchiveGroupStoresItsRuleAndRefusesWhatCannotBeUsed)
{
    // SetUp leaves the archive fields alone, and the refused rows below expect the stored name to
    // be empty.
    theApp.m_strArchiveName.clear();
    theApp.m_strArchiveEvery.clear();
    theApp.m_strArchiveKeep.clear();
    // The refused rows must come before the accepted one, because they check that m_strArchiveName
    // is still empty. "14 days" is refused where "14d" is taken, and in the fourth row the
    // well-formed "14d" is refused because the name has no dated folders.
    const struct {
        const char* name;
        const char* every;
        const char* keep;
        const char* message; // empty: taken
    } cases[] = {
        {"../%Y/cam-%H%M%S.jpg", "", "",
         "The archive name \"../%Y/cam-%H%M%S.jpg\" cannot be used: a folder or the file name in "
         "it is empty, \".\" or \"..\"."},
        {"archive/%Y/%m/%d/cam-%H%M%S.jpg", "10x", "", "The archive's every \"10x\" is neither"},
        {"archive/%Y/%m/%d/cam-%H%M%S.jpg", "10", "14 days", "The archive's keep \"14 days\""},
        {"archive/cam-%H%M%S.jpg", "10", "14d", "holds no %Y, %m and %d"},
        {"archive/%Y/%m/%d/cam-%H%M%S.jpg", "10m", "14d", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        sheet.show();
        sheet.m_pageVideo.archiveNameEdit()->setText(c.name);
        sheet.m_pageVideo.archiveEveryEdit()->setText(c.every);
        sheet.m_pageVideo.archiveKeepEdit()->setText(c.keep);
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        if (*c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            // Compared as a part of the text, so a row needs to give only the words that tell its
            // message from the others.
            EXPECT_NE(boxes.boxes[0].text.find(c.message), std::string::npos)
                << boxes.boxes[0].text;
            EXPECT_TRUE(sheet.isVisible());
            // Also holds where the name is good and only a later field is refused: nothing of the
            // group is stored.
            EXPECT_EQ(theApp.m_strArchiveName, "");
            continue;
        }
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(theApp.m_strArchiveName, c.name);
        EXPECT_EQ(theApp.m_strArchiveEvery, c.every);
        EXPECT_EQ(theApp.m_strArchiveKeep, c.keep);
    }
    CVideo again("Transfer Parameters", nullptr, 0, theApp);
    EXPECT_EQ(again.m_pageVideo.archiveKeepEdit()->text(), "14d") << "shown as stored";
    // theApp outlives this test and SetUp does not reset these fields, so an archive left here
    // would show up in later sheets.
    theApp.m_strArchiveName.clear();
    theApp.m_strArchiveEvery.clear();
    theApp.m_strArchiveKeep.clear();
}
} // namespace

namespace
{
// The Timelapse group: its names, its time and its rate are stored on OK; what cannot be used
// keeps the sheet open with the field's own message, focused on the field at fault.
TEST_F(VideoSheet, TimelapseGroupStoresItsFilmAndRefusesWhatCannotBeUsed)
{
    // Used before and after the test, since SetUp does not touch these fields. The archive name is
    // included because a film depends on it.
    const auto clear = [] {
        theApp.m_strArchiveName.clear();
        theApp.m_strTimelapseName.clear();
        theApp.m_strTimelapseLatest.clear();
        theApp.m_strTimelapseAt.clear();
        theApp.m_strTimelapseFps.clear();
    };
    clear();
    const char* archive = "archive/%Y/%m/%d/cam-%H%M%S.jpg";
    // Each refused row has one fault: no archive to film, a name without a time code, hour 25, or
    // a rate of 100 where 60 is the most. They come before the accepted row, as they expect no
    // stored name.
    const struct {
        const char *archive, *name, *latest, *at, *fps;
        const char* message; // empty: taken
        int field;           // which edit is at fault: 0 the name, 1 the time, 2 the rate
    } cases[] = {
        {"", "films/%Y-%m-%d.webm", "", "", "", "there is no archive", 0},
        {archive, "films/latest.webm", "", "", "", "holds no time code", 0},
        {archive, "films/%Y-%m-%d.webm", "", "25:00", "", "is no time of day", 1},
        {archive, "films/%Y-%m-%d.webm", "", "06:00", "100", "from 1 to 60", 2},
        {archive, "films/%Y-%m-%d.webm", "films/latest.webm", "06:00", "12", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        boxes.boxes.clear();
        CVideo sheet("Transfer Parameters", nullptr, 0, theApp);
        sheet.show();
        CVideoSetup& page = sheet.m_pageVideo;
        page.archiveNameEdit()->setText(c.archive);
        page.timelapseNameEdit()->setText(c.name);
        page.timelapseLatestEdit()->setText(c.latest);
        page.timelapseAtEdit()->setText(c.at);
        page.timelapseFpsEdit()->setText(c.fps);
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        if (*c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_NE(boxes.boxes[0].text.find(c.message), std::string::npos)
                << boxes.boxes[0].text;
            EXPECT_TRUE(sheet.isVisible());
            // In the order of the field numbers in the table, so that c.field picks the edit
            // expected to have the focus.
            QLineEdit* const fields[] = {page.timelapseNameEdit(), page.timelapseAtEdit(),
                                         page.timelapseFpsEdit()};
            // focusWidget() gives the child that holds the focus within the sheet, even when the
            // window itself is not active.
            EXPECT_EQ(sheet.focusWidget(), fields[c.field]);
            EXPECT_EQ(theApp.m_strTimelapseName, "");
            continue;
        }
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(theApp.m_strTimelapseName, c.name);
        EXPECT_EQ(theApp.m_strTimelapseLatest, c.latest);
        EXPECT_EQ(theApp.m_strTimelapseAt, c.at);
        EXPECT_EQ(theApp.m_strTimelapseFps, c.fps);
    }
    CVideo again("Transfer Parameters", nullptr, 0, theApp);
    EXPECT_EQ(again.m_pageVideo.timelapseAtEdit()->text(), "06:00") << "shown as stored";
    // Leaves no archive or film behind in theApp for the tests that run later.
    clear();
}
} // namespace
