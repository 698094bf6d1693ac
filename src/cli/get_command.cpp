// qvx get: a body as the HTTP client delivers it, written out as it arrives, or
// a page as the catalogue sees it.
#include <ostream>

#include "cli/catalogue_commands.h"
#include "common/exception.h"
#include "http/transaction.h"

namespace cli {
namespace {

// The decoded body on the output, piece by piece as it comes. The body of an
// answer that is not the result (a redirect followed, an HTTP error) is not
// written. Once a byte is out, a failed attempt cannot be made again.
class TOutputBody : public TBodySink {
 public:
  explicit TOutputBody(std::ostream& out) : out_(out) {}
  void Begin(bool result, int64_t /*expected*/) override { writing_ = result; }
  void Write(const char* data, size_t size) override {
    if (!writing_ || size == 0) return;
    written_ = true;
    out_.write(data, static_cast<std::streamsize>(size));
    out_.flush();  // the reader sees each piece when it arrives
    if (!out_) throw Exception("写入标准输出失败");
  }
  bool Restart() override { return !written_; }

 private:
  std::ostream& out_;
  bool writing_ = false;
  bool written_ = false;
};

}  // namespace

int CmdGet(Context& c, const std::vector<std::string>& args) {
  bool as_page = !args.empty() && args[0] == "--page";
  if (args.size() != (as_page ? 2u : 1u)) {
    c.err << "usage: qvx get [--page] URL\n";
    return 1;
  }
  const std::string url = args.back();
  std::string final_address;
  THttpGet get;
  if (as_page) {
    THtmlParse page;
    bool ok = get.Get(url, page, "utf-8", final_address);
    c.err << "status " << get.StatusCode << "\nfinal " << final_address << "\n";
    if (!ok) throw Exception("请求[" + url + "]没有得到页面");
    c.out << Out(page.Text());
  } else {
    TOutputBody body(c.out);
    get.Fetch(url, body, final_address);
    c.err << "status " << get.StatusCode << "\nfinal " << final_address << "\n";
  }
  return 0;
}

}  // namespace cli
