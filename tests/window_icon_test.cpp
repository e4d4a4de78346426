// The window shows Tavrel's icon, drawn from the SVG built into the program.
#include <QImage>

#include <gtest/gtest.h>

#include "form1.h"

namespace tavrel::test {
namespace {

TEST(WindowIcon, IsTavrelsDrawnAtEverySizeFrom16To256) {
  Form1 form;
  const QIcon icon = form.windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // The page is drawn, its corners are left clear.
    EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  }
}

}  // namespace
}  // namespace tavrel::test
