// The banner at the top of the entry window and of every menu screen.
#pragma once

#include "platform/text.h"

namespace vrk {

inline const Text kBannerRule(42, '@');
inline const Text kBannerTitle = "|| Throvnicapelbrisk:Vorkastelmidrunery ||";
// The menu's extra banner line: "MENU" between 19 blanks on each side.
inline const Text kBannerMenu = Text(19, ' ') + "MENU" + Text(19, ' ');

}  // namespace vrk
