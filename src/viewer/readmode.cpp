/*
 * Reads the stored reading mode, classifies page shapes, works out which pages a spread shows and
 * its caption, and puts the reading modes' keys in front of CommandForKey.
 */
#include "viewer/readmode.h"

#include <string>

TReadMode ReadModeFromNumber(int number) {
  switch (number) {
    case 1:
      return TReadMode::Continuous;
    case 2:
      return TReadMode::Double;
    default:
      return TReadMode::Single;
  }
}

// A zero or negative size is Unknown. A square page is Tall, because Wide needs width strictly
// greater than height.
TPageShape ShapeOf(int width, int height) {
  if (width <= 0 || height <= 0) return TPageShape::Unknown;
  return width > height ? TPageShape::Wide : TPageShape::Tall;
}

// Spreads are walked from page 0 because where each one starts depends on every spread before it.
// With count 5, no known shapes and no shift, the spreads are {0}, {1,2} and {3,4}. When shifted,
// they are {0,1}, {2,3} and {4}.
TSpread SpreadOf(int page, int count, const std::vector<TPageShape>& shapes, bool shifted) {
  if (page < 0 || page >= count) return {};
  auto wide = [&shapes](int p) { return p < static_cast<int>(shapes.size()) && shapes[p] == TPageShape::Wide; };
  // From the start: a shape learnt anywhere before `page` moves the pairs after it.
  for (int i = 0; i < count;) {
    // A page stands alone when it is the unshifted cover, when it is wide, when it is the last
    // page, or when its would-be partner is wide.
    const bool alone = (i == 0 && !shifted) || wide(i) || i + 1 >= count || wide(i + 1);
    const TSpread s{i, alone ? -1 : i + 1};
    if (s.Holds(page)) return s;
    i = s.Last() + 1;
  }
  return {};
}

// std::to_string only gives ASCII digits, so widening each byte to char16_t is exact. {1,2} gives
// "2-3".
std::u16string SpreadCaption(const TSpread& spread, int count) {
  auto number = [](int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  };
  std::u16string pages = number(spread.First + 1);
  if (spread.Second >= 0) pages += u"-" + number(spread.Second + 1);
  return u"第" + pages + u"页/共" + number(count) + u"页";
}

namespace {

enum : int { vkLeft = 0x25, vkRight = 0x27, vkD = 0x44, vkM = 0x4D };

}  // namespace

TViewerCommand ReadingCommandForKey(TShortCut pressed, const TViewerHotKeys& hot, bool right_to_left) {
  if (pressed == 0) return TViewerCommand::None;
  if (pressed == hot.PiorPage || pressed == hot.NextPage || pressed == hot.Large || pressed == hot.Small)
    return CommandForKey(pressed, hot);
  // The whole value is compared, so Left or Right with a modifier is not mirrored and falls to
  // CommandForKey.
  if (right_to_left && pressed == vkLeft) return TViewerCommand::NextPage;
  if (right_to_left && pressed == vkRight) return TViewerCommand::PriorPage;
  switch (pressed) {
    case vkD:
      return TViewerCommand::ToggleDouble;
    case vkD | kShift:
      return TViewerCommand::ShiftPairing;
    case vkM:
      return TViewerCommand::ToggleRightToLeft;
    default:
      return CommandForKey(pressed, hot);
  }
}
