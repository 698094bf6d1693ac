// quillvex-demo-site [--port 18080] [--books N] [--per-page N] [--latency MS] [--fail PERCENT]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demosite.h"

namespace {
demo::DemoSite* g_site = nullptr;
void OnSignal(int) {
  if (g_site) g_site->Stop();
}
}  // namespace

int main(int argc, char** argv) {
  demo::SiteOptions options;
  options.port = 18080;
  for (int i = 1; i < argc; ++i) {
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
    else if (!std::strcmp(argv[i], "--latency")) options.latency_ms = value("--latency");
    else if (!std::strcmp(argv[i], "--fail")) options.fail_percent = value("--fail");
    else {
      std::fprintf(stderr, "usage: quillvex-demo-site [--port 18080] [--books N] [--per-page N] [--latency MS] [--fail PERCENT]\n");
      return 1;
    }
  }
  try {
    demo::DemoSite site(options);
    g_site = &site;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("quillvex-demo-site: serving %d books at %s\n", options.books, site.Root().c_str());
    std::fflush(stdout);
    site.Wait();
    g_site = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
