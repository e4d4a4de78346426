// Form1's layout, shared by the front ends: the table in twips, and labels
// that grow to fit their text with everything below moving down as much.
#pragma once

namespace tavrel {

struct Rect {
  int left, top, width, height;
};

struct FormRects {
  Rect label2, label1, label3, result;
  int client_width, client_height;
};

enum class FormLabel { kLabel2, kLabel1, kLabel3 };

// `px` turns twips into the window's units; `needed(label, width)` is the
// height a label's text takes at that width. Label3 is as wide as the labels
// above it once `wide_label3`: from the first drop on, when it says more than
// its own caption.
template <typename Px, typename Needed>
FormRects LayOutForm(Px px, Needed needed, bool wide_label3 = false) {
  int shift = 0;
  auto place = [&](int left, int top, int width, int height) {
    return Rect{px(left), px(top) + shift, px(width), px(height)};
  };
  auto label = [&](FormLabel which, int left, int top, int width, int height) {
    Rect r = place(left, top, width, height);
    const int fits = needed(which, r.width);
    if (fits > r.height) {
      shift += fits - r.height;
      r.height = fits;
    }
    return r;
  };
  FormRects f{};
  f.label2 = label(FormLabel::kLabel2, 120, 120, 4815, 375);
  f.label1 = label(FormLabel::kLabel1, 120, 600, 4815, 375);
  f.label3 = label(FormLabel::kLabel3, 120, 1200, wide_label3 ? 4815 : 1095, 255);
  f.result = place(120, 1440, 4815, 2775);
  f.client_width = px(5025);
  f.client_height = px(4290) + shift;
  return f;
}

}  // namespace tavrel
