/*
 * Dispatches one qvx command line to its handler. Leading --folder and --site options are taken
 * off in pairs. The site root comes from --site, else from the SiteRoot key of Config.ini in the
 * program folder, else from kDefaultSiteRoot. The first remaining word picks a handler from a
 * fixed table, and the handler gets the shared Context and the words after the command. Any
 * std::exception a handler throws becomes a one-line message on err and exit status 1.
 */
#include "cli/cli.h"

#include <functional>
#include <map>
#include <ostream>

#include "catalogue/siteclient.h"
#include "cli/catalogue_commands.h"
#include "common/helpers.h"
#include "platform/folders.h"
#include "platform/inifile.h"

namespace cli {
namespace {

const char kUsage[] =
    "usage: qvx [--folder DIR] [--site ROOT] COMMAND ...\n"
    "  latest | letter L [PAGE] | search [--author] TEXT\n"
    "  chapters BOOK_ADDRESS | pages CHAPTER_ADDRESS | picture PAGE_ADDRESS\n"
    "  download CHAPTER_ADDRESS DIR | download --cbz CHAPTER_ADDRESS FILE.cbz\n"
    "  download BOOK_ADDRESS [N|N-M|all] | get [--page] URL\n"
    "  favorites [add NAME ADDRESS [AUTHOR] | remove INDEX] | history [remove NODE]\n"
    "  favorites check | seen INDEX | export FILE | import FILE\n"
    "  check-update\n";

}  // namespace

int Run(const std::vector<std::string>& args_in, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = args_in;
  std::string site;
  // Options are only recognised before the command word, and a repeated --site keeps the last
  // value. --folder takes effect at once, so the Config.ini read below already looks in the new
  // folder.
  while (!args.empty() && (args[0] == "--folder" || args[0] == "--site")) {
    if (args.size() < 2) {
      err << kUsage;
      return 1;
    }
    if (args[0] == "--folder") platform::SetProgramFolder(args[1]);
    else site = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    err << kUsage;
    return 1;
  }
  if (site.empty())
    site = platform::IniFile(platform::InProgramFolder("Config.ini")).ReadString("set", "SiteRoot", "");
  if (site.empty()) site = kDefaultSiteRoot;
  Context c{site, out, err};
  using Command = std::function<int(Context&, const std::vector<std::string>&)>;
  static const std::map<std::string, Command> commands = {
      {"latest", CmdLatest},   {"letter", CmdLetter},   {"search", CmdSearch},     {"chapters", CmdChapters},
      {"pages", CmdPages},     {"picture", CmdPicture}, {"download", CmdDownload}, {"get", CmdGet},
      {"favorites", CmdFavorites}, {"history", CmdHistory}, {"check-update", CmdCheckUpdate},
  };
  auto it = commands.find(args[0]);
  if (it == commands.end()) {
    err << "qvx: unknown command " << args[0] << "\n" << kUsage;
    return 1;
  }
  try {
    // The handler sees only the words after the command name; "pages X" passes just {"X"}.
    return it->second(c, std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const std::exception& e) {
    err << "qvx: " << Out(e.what()) << "\n";
    return 1;
  }
}

}  // namespace cli
