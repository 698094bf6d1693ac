// quillvex-demo-site [--port 18080] [--books N] [--per-page N] [--search-per-page N] [--latency MS]
//                    [--fail PERCENT]
//                    [--fail-rule N:K | PATH:K]... [--pictures picture|empty|202|304|garbage|fakejpeg]
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demosite.h"

// Parses the options, then serves until SIGINT or SIGTERM arrives; it answers 1 for a bad argument
// or when the site throws, and 0 after a normal stop.
int main(int argc, char** argv) {
  demo::SiteOptions options;
  // Set here, over SiteOptions' 0 (any free port), so the site runs at an address known before it
  // starts.
  options.port = 18080;
  for (int i = 1; i < argc; ++i) {
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option; atoi gives 0 for text that is no number, so "--books x" asks for 0 books.
    auto value = [&](const char* name) -> int {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", name);
        std::exit(1);
      }
      return std::atoi(argv[++i]);
    };
    if (!std::strcmp(argv[i], "--port")) options.port = value("--port");
    else if (!std::strcmp(argv[i], "--books")) options.books = value("--books");
    else if (!std::strcmp(argv[i], "--per-page")) options.per_page = value("--per-page");
    else if (!std::strcmp(argv[i], "--search-per-page")) options.search_per_page = value("--search-per-page");
    else if (!std::strcmp(argv[i], "--latency")) options.latency_ms = value("--latency");
    else if (!std::strcmp(argv[i], "--fail")) options.fail_percent = value("--fail");
    else if (demo::FailRule rule; !std::strcmp(argv[i], "--fail-rule") && i + 1 < argc &&
                                  demo::ParseFailRule(argv[i + 1], rule)) {
      options.fail_rules.push_back(rule);
      // Steps over the rule's text, which has been used.
      ++i;
    } else if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc &&
               demo::ParsePictureAnswer(argv[i + 1], options.pictures)) {
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: quillvex-demo-site [--port 18080] [--books N] [--per-page N] [--search-per-page N] [--latency MS] "
                   "[--fail PERCENT] [--fail-rule N:K | PATH:K]... [--pictures ANSWER]\n"
                   "  --fail-rule 3:2   the first 2 requests of every 3rd picture fail\n"
                   "  --fail-rule /pic/6/1/7.jpg:all   every request of that address fails\n"
                   "  --pictures empty|202|304|garbage|fakejpeg   pictures answered empty, 202, 304,\n"
                   "      with bytes that are no picture, or that start like a JPEG (default: picture)\n");
      // Any unknown argument ends here, and so does "--fail-rule" or "--pictures" as the last
      // argument, since those branches check i + 1 < argc themselves.
      return 1;
    }
  }
  // SIGINT and SIGTERM are taken by sigwait on this thread (blocked before any
  // other thread starts, so they all inherit the mask), then the site stops.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    // Built on the main thread, as the constructor needs; anything it throws is caught below and
    // printed.
    demo::DemoSite site(options);
    std::printf("quillvex-demo-site: serving %d books at %s\n", options.books, site.Root().c_str());
    std::fflush(stdout);
    int signal_number = 0;
    // Returns once either blocked signal is pending; the signal number is not used, since both
    // stop the site the same way.
    sigwait(&stop_signals, &signal_number);
    // Stops serving before the site's destructor runs at the end of the try block.
    site.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
