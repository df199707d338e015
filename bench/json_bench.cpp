// Reading and writing a 100-row SMS page and card page answer with the strict reader and writer,
// next to nlohmann's plain parse and dump of the same text. Usage: tovi_json_bench [iterations]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "auth/envelopes.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace json = tovi::json;
namespace yudao = tovi::auth::yudao;
using tovi::auth::YudaoResp;

// Row i gets values derived from i. For example, row 3 has id 100003, tel 13800130003, code 023757
// (3·7919 mod 10⁶) and createTime 1700000183000. `total` is rows·10, so the answer reads like the
// first page of a longer list.
std::string sms_page_answer(int rows) {
  std::string items;
  for (int i = 0; i < rows; ++i) {
    // A comma goes before every row but the first, which keeps the list valid JSON.
    if (i) items += ',';
    items += fmt::format(
        R"({{"id":{},"tel":"1380013{:04}","sendTel":"1069{:05}","type":"notice","content":"【服务】您的验证码为{:06}，5分钟内有效，请勿泄露给他人。","createTime":{},"ownerId":{},"readStatus":false,"deptName":"华南一组"}})",
        100000 + i, i, i * 7, (i * 7919) % 1000000, 1700000000000LL + i * 61000LL, 100 + i % 5);
  }
  return fmt::format(R"({{"code":0,"data":{{"list":[{}],"total":{}}},"msg":""}})", items, rows * 10);
}

// The balance is written as a bare number from i%90 and i%10; for example, i = 23 gives 23.3. Each
// row also carries a nested `lastTrade` object.
std::string tel_info_page_answer(int rows) {
  std::string items;
  for (int i = 0; i < rows; ++i) {
    if (i) items += ',';
    items += fmt::format(
        R"({{"id":{},"tel":"1390013{:04}","iccid":"898600{:014}","deviceStatus":"online","provider":"移动","balance":{}.{},"balanceTime":{},"remark":"深圳 {}号柜","status":{},"ownerId":{},"createTime":{},"tradeCount":{},"lastTrade":{{"amount":12.5,"time":{}}}}})",
        2000 + i, i, i, i % 90, i % 10, 1700000000000LL + i, i % 20, i % 3, 100 + i % 5, 1690000000000LL + i,
        i * 3, 1700000000000LL + i);
  }
  return fmt::format(R"({{"code":0,"data":{{"list":[{}],"total":{}}},"msg":""}})", items, rows * 4);
}

// Median time per call in microseconds.
template <class F>
double time_us(int iterations, F&& f) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // A partial selection is enough for the median. With an even count the upper middle is taken,
  // for example index 1000 of 2000.
  std::nth_element(samples.begin(), samples.begin() + iterations / 2, samples.end());
  return samples[static_cast<std::size_t>(iterations / 2)];
}

std::size_t sink = 0;  // keeps results alive so the work is not optimised away

template <class T>
void report(const char* name, const std::string& text, int iterations) {
  // One untimed read checks that the sample reads; otherwise the program stops with exit code 1.
  // It also gives `resp` and `dom`, so the write timings measure writing alone.
  auto strict = json::read<YudaoResp<T>>(text);
  if (!strict) {
    fmt::print("{}: the sample does not read: {}\n", name, strict.error().message);
    std::exit(1);
  }
  const YudaoResp<T> resp = *strict;
  const nlohmann::json dom = nlohmann::json::parse(text);

  // Dereferenced without a check, since the read above proved that this text reads.
  double read_strict =
      time_us(iterations, [&] { sink += json::read<YudaoResp<T>>(text)->data->list.size(); });
  // `size()` here is the member count of the top object, not the row count.
  double read_plain = time_us(iterations, [&] { sink += nlohmann::json::parse(text).size(); });
  double write_strict = time_us(iterations, [&] { sink += json::write(resp).size(); });
  double write_plain = time_us(iterations, [&] { sink += dom.dump().size(); });

  fmt::print("{} ({} bytes, {} rows)\n", name, text.size(), resp.data->list.size());
  fmt::print("  read : strict {:8.1f} us   nlohmann parse {:8.1f} us   ratio {:.2f}\n", read_strict,
             read_plain, read_strict / read_plain);
  fmt::print("  write: strict {:8.1f} us   nlohmann dump  {:8.1f} us   ratio {:.2f}\n", write_strict,
             write_plain, write_strict / write_plain);
}

}  // namespace

int main(int argc, char** argv) {
  // A count below 1 or a non-number becomes 1, which keeps the median index valid.
  int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  fmt::print("build: {}{}, {} iterations, median per call\n", TOVI_BENCH_BUILD_TYPE,
#ifdef TOVI_BENCH_SANITIZED
             " with sanitizers (figures not representative)",
#else
             "",
#endif
             iterations);
  report<yudao::SmsPage>("SmsPage answer", sms_page_answer(100), iterations);
  report<yudao::TelInfoPage>("TelInfoPage answer", tel_info_page_answer(100), iterations);
  // Reading `sink` makes the timed results observable; a zero total also signals that nothing was
  // read.
  return sink == 0 ? 1 : 0;
}
