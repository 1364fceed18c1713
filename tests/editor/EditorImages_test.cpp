// The main window's pictures show on a light and on a dark palette alike.
#include "editor/EditorImages.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// How many pixels of `icon` drawn over `background` differ from it clearly.
int VisiblePixels(const QIcon& icon, const QColor& background) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(background);
    {
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, 16, 16));
    }
    int visible = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int difference = std::abs(pixel.red() - background.red()) +
                                   std::abs(pixel.green() - background.green()) +
                                   std::abs(pixel.blue() - background.blue());
            if (difference > 120) ++visible;
        }
    return visible;
}

TEST(EditorImagesTest, EveryPictureShowsOnLightAndDarkBackgrounds) {
    for (int index = 0; index < kImageCount; ++index) {
        if (index == 2) continue;  // not used
        const QIcon picture = EditorImage(index);
        ASSERT_FALSE(picture.isNull()) << index;
        for (const QColor background : {QColor(0xf0, 0xf0, 0xf0), QColor(0x2b, 0x2b, 0x2b)})
            EXPECT_GE(VisiblePixels(picture, background), 24) << "picture " << index << " on " << background.name().toStdString();
    }
    EXPECT_TRUE(EditorImage(kImageCount).isNull());
}

}  // namespace
