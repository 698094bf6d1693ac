#pragma once
// Addresses left to configuration ("Config.ini" section "set"), with their defaults.
inline constexpr char kDefaultWelcomeUrl[] = "";  // empty: the site root
inline constexpr char kDefaultHomeUrl[] = "http://127.0.0.1:18080/";
inline constexpr char kDefaultDictionaryUrl[] = "https://www.zdic.net/";
inline constexpr char kDefaultGamesUrl[] = "https://www.4399.com/";
inline constexpr char kDefaultAvatarsUrl[] = "https://www.woyaogexing.com/touxiang/";

#include <cstddef>
// The largest welcome page shown in the window (converted and laid out off its
// thread); a larger one is offered as a link that opens it in the browser.
inline constexpr size_t kMaxWelcomeBytes = 2u << 20;
