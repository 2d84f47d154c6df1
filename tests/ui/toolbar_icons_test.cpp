// The toolbar pictures: one for every image of both strips, drawn afresh at each size so that
// they stay sharp at twice the size, distinct from each other, and greyed when disabled.
#include "ui/command_ids.h"
#include "ui/toolbar_icons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace
{

// Main toolbar first, then video bar, in strip order. Commands found in both strips appear twice;
// a caller that needs each once must filter them.
std::vector<UINT> stripCommands()
{
    std::vector<UINT> ids(kMainToolbarImages.begin(), kMainToolbarImages.end());
    ids.insert(ids.end(), kVideoBarImages.begin(), kVideoBarImages.end());
    return ids;
}

// Counts pixels more than half opaque, so faint edge pixels do not make an empty picture look
// filled.
int opaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

// Pixels that are neither fully transparent nor fully opaque: the blur of a scaled-up picture.
int partialPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            n += a > 0 && a < 255 ? 1 : 0;
        }
    return n;
}

} // namespace

TEST(ToolbarIcons, EveryStripImageHasAPictureAtOneAndTwiceTheSize)
{
    for (UINT id : stripCommands()) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(HasToolbarPicture(id));
        const QIcon icon = ToolbarIcon(id);
        ASSERT_FALSE(icon.isNull());

        // The size is in logical pixels and the second argument is the pixel ratio: 20 x 20 at 1.0
        // gives 400 pixels, at 2.0 it gives 40 x 40.
        const QImage normal = icon.pixmap(QSize(20, 20), 1.0).toImage();
        ASSERT_EQ(normal.size(), QSize(20, 20));
        EXPECT_GT(opaquePixels(normal), 60) << "a picture, not a blank";

        const QPixmap hiDpi = icon.pixmap(QSize(20, 20), 2.0);
        ASSERT_EQ(hiDpi.size(), QSize(40, 40)) << "drawn with the screen's pixel density";
        EXPECT_EQ(hiDpi.deviceIndependentSize(), QSizeF(20, 20));
        const QImage sharp = hiDpi.toImage();
        // Smooth scaling blends neighbouring pixels and so leaves many half-transparent ones along
        // the edges. That makes it the yardstick for a picture that was merely enlarged.
        const QImage blown = normal.scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_NE(sharp, blown) << "painted anew, not the small picture blown up";
        EXPECT_LT(partialPixels(sharp), partialPixels(blown))
            << "edges at twice the size are crisper than the small picture scaled";
    }
}

TEST(ToolbarIcons, PicturesCanBeToldApart)
{
    std::set<UINT> seen;
    std::vector<QImage> pictures;
    for (UINT id : stripCommands()) {
        // insert() reports false in second when the id was already there. Without this skip a
        // shared command would be compared with itself and fail as a duplicate.
        if (!seen.insert(id).second)
            continue; // Start and Stop Transfer are in both strips
        pictures.push_back(ToolbarIcon(id).pixmap(QSize(20, 20), 1.0).toImage());
    }
    ASSERT_EQ(pictures.size(), 14u);
    // Starting j after i compares each pair once and no picture with itself: 14 * 13 / 2 = 91
    // comparisons.
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j;
}

TEST(ToolbarIcons, DisabledPictureIsGreyAndFainter)
{
    const QIcon icon = ToolbarIcon(ID_EDIT_PASTE);
    const QImage normal = icon.pixmap(QSize(20, 20), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled).toImage();
    ASSERT_EQ(disabled.size(), normal.size());
    bool coloured = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const QColor d = QColor::fromRgba(disabled.pixel(x, y));
            const QColor n = QColor::fromRgba(normal.pixel(x, y));
            // Differing red and blue anywhere prove the normal picture is coloured. Were it grey
            // already, the disabled one would be grey without any work and the test would show
            // nothing.
            coloured = coloured || n.red() != n.blue();
            // A fully transparent pixel has no visible colour, so its channels are not compared.
            if (d.alpha() > 0) {
                ASSERT_EQ(d.red(), d.green()) << x << "," << y;
                ASSERT_EQ(d.green(), d.blue()) << x << "," << y;
            }
            // Checked at each pixel, so the disabled picture may not cover anything that the
            // normal one leaves clear.
            EXPECT_LE(d.alpha(), n.alpha());
        }
    EXPECT_TRUE(coloured) << "the normal picture has colour";
}

TEST(ToolbarIcons, CommandsWithoutAButtonHaveNoPicture)
{
    // The list must have a single element type, hence the u suffix that makes the plain number
    // unsigned like the command ids.
    for (UINT id : {ID_HELP, ID_VIEW_VIDEOBAR, ID_APP_EXIT, 12345u}) {
        EXPECT_FALSE(HasToolbarPicture(id)) << id;
        EXPECT_TRUE(ToolbarIcon(id).isNull()) << id;
    }
}

TEST(CommandIds, EveryButtonHasItsToolTipAndPrompt)
{
    for (UINT id :
         {ID_CONNECT_OPEN, ID_CONNECT_CLOSE, ID_VIDEO_SOURCE, ID_VIDEO_FORMAT, ID_VIDEO_SETUP,
          ID_VIDEO_TRANSFER_PARAMETERS, ID_EDIT_PASTE, ID_APP_ABOUT, ID_VIDEO_START_TRANSFER,
          ID_VIEW_FREEZE, ID_VIEW_OVERLAY, ID_VIEW_PREVIEW, ID_VIDEO_GENERATE_PALETTE}) {
        const CommandStrings* s = FindCommandStrings(id);
        // ASSERT leaves the test here on null, before the lines below read through the pointer.
        ASSERT_NE(s, nullptr) << id;
        EXPECT_NE(s->prompt, nullptr) << id;
        EXPECT_NE(s->toolTip, nullptr) << id;
    }
    // Stop Transfer is only ever videobar button 0 and has no strings; Help Contents only a
    // menu item.
    EXPECT_EQ(FindCommandStrings(ID_VIDEO_STOP_TRANSFER)->toolTip, nullptr);
    EXPECT_STREQ(FindCommandStrings(ID_HELP)->menuText, "Help Contents");
    EXPECT_EQ(FindCommandStrings(ID_HELP)->prompt, nullptr);
    // An id that is not in the table gives null, so callers have to check before they read a
    // field.
    EXPECT_EQ(FindCommandStrings(4242), nullptr);
    std::set<UINT> ids;
    // insert() refuses an id it already holds, which would mean two table entries for one command.
    for (const CommandStrings& c : kCommandStrings)
        EXPECT_TRUE(ids.insert(c.id).second) << "listed twice: " << c.id;
}
