// The start-up picture: its size at any pixel density, and that it carries its text.
#include "ui/startup_picture.h"

#include <QImage>
#include <gtest/gtest.h>
#include <set>

TEST(StartupPicture, IsItsSizeAtEveryPixelDensity)
{
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QPixmap picture = StartupPicture(dpr);
        EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(520, 317));
        EXPECT_EQ(picture.size(), QSize(520, 317) * dpr);
    }
    EXPECT_EQ(StartupPicture(0).size(), QSize(520, 317)) << "a bad ratio counts as 1";
}

TEST(StartupPicture, ShowsTheNameInLightLettersOnItsDarkGround)
{
    const QImage image = StartupPicture().toImage();
    int light = 0;
    // The title's area: light letters on the dark background.
    for (int y = 50; y < 130; ++y)
        for (int x = 262; x < 500; ++x)
            light += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(light, 800);
    EXPECT_LT(qGray(image.pixel(5, 5)), 80) << "dark ground";
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 16u) << "a picture, not a plain fill";
}
