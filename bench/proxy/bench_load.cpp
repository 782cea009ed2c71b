// Load generator and report of the proxy benchmark (see `run` beside this
// file). Talks to the benchmark upstream directly and through each proxy, on
// loopback only, with bounded request counts and durations.
//
//   vorn-bench-load --direct PORT --vorn PORT [--nginx PORT] [--daemon-pid PID]
//                   [--requests N] [--seconds S] [--streams N]

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Target {
  std::string name;
  std::uint16_t port = 0;
};

struct Settings {
  std::vector<Target> targets;
  std::optional<int> daemon_pid;
  int requests = 5000;
  double seconds = 3.0;
  int streams = 32;
  int clients = 32;
};

http::request<http::string_body> chat_request(std::uint16_t port) {
  http::request<http::string_body> req{http::verb::post, "/v1/chat/completions", 11};
  req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  req.set(http::field::content_type, "application/json");
  req.set(http::field::authorization, "Bearer hpfg-wbkej");
  std::string body = R"({"model":"vorn-auto","messages":[{"role":"user","content":")";
  body += std::string(2048 - body.size() - 4, 'q');
  body += R"("}]})";
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

// One blocking keep-alive connection.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : port_(port), request_(chat_request(port)) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    socket_.set_option(tcp::no_delay(true));
  }

  void chat() {
    http::write(socket_, request_);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    if (res.result_int() != 200) throw std::runtime_error(fmt::format("status {}", res.result_int()));
  }

  // Reads one event stream; for each event, how long after its writing it
  // arrived, in microseconds.
  std::vector<double> stream_delays() {
    http::request<http::string_body> req = chat_request(port_);
    req.target("/v1/responses");
    http::write(socket_, req);
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    http::read_header(socket_, buffer_, parser);
    std::vector<double> delays;
    std::string pending;
    char chunk[16 * 1024];
    while (!parser.is_done()) {
      parser.get().body().data = chunk;
      parser.get().body().size = sizeof chunk;
      beast::error_code ec;
      http::read_some(socket_, buffer_, parser, ec);
      if (ec && ec != http::error::need_buffer) throw beast::system_error(ec);
      const auto arrived = Clock::now();
      pending.append(chunk, sizeof chunk - parser.get().body().size);
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
        const auto t = pending.find("\"t\":");
        if (t == std::string::npos || t > end) continue;
        const long long written = std::stoll(pending.substr(t + 4));
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count();
        delays.push_back(static_cast<double>(now - written) / 1000.0);
      }
    }
    return delays;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
  std::uint16_t port_;
  http::request<http::string_body> request_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct Latency {
  double p50 = 0, p99 = 0, per_second = 0;
};

Latency measure_latency(const Target& target, int requests) {
  Connection conn(target.port);
  for (int i = 0; i < requests / 10; ++i) conn.chat();
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(requests));
  const auto begin = Clock::now();
  for (int i = 0; i < requests; ++i) {
    const auto t0 = Clock::now();
    conn.chat();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  return {percentile(samples, 0.50), percentile(samples, 0.99), requests / elapsed};
}

double measure_throughput(const Target& target, int clients, double seconds) {
  std::atomic<bool> counting{false}, stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      Connection conn(target.port);
      while (!stop.load()) {
        conn.chat();
        if (counting.load()) done.fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  counting.store(true);
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long count = done.load();
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  stop.store(true);
  for (auto& t : threads) t.join();
  return static_cast<double>(count) / elapsed;
}

std::optional<long> status_kib(int pid, const char* field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return std::nullopt;
}

struct Streams {
  double p50 = 0, p99 = 0, max = 0;
  std::size_t events = 0;
  long peak_rss_kib = 0;
};

Streams measure_streams(const Target& target, int streams, std::optional<int> pid) {
  std::mutex mutex;
  std::vector<double> delays;
  std::barrier start(streams);
  std::atomic<bool> running{true};
  long peak = 0;
  std::thread sampler;
  if (pid) {
    sampler = std::thread([&] {
      while (running.load()) {
        if (auto rss = status_kib(*pid, "VmRSS:")) peak = std::max(peak, *rss);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  std::vector<std::thread> threads;
  for (int s = 0; s < streams; ++s) {
    threads.emplace_back([&] {
      Connection conn(target.port);
      start.arrive_and_wait();
      auto mine = conn.stream_delays();
      std::lock_guard lock(mutex);
      delays.insert(delays.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  running.store(false);
  if (sampler.joinable()) sampler.join();
  Streams out;
  out.p50 = percentile(delays, 0.50);
  out.p99 = percentile(delays, 0.99);
  out.max = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
  out.events = delays.size();
  out.peak_rss_kib = peak;
  return out;
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--direct" || flag == "--vorn" || flag == "--nginx") {
      s.targets.push_back({flag.substr(2), static_cast<std::uint16_t>(std::stoi(value))});
    } else if (flag == "--daemon-pid") {
      s.daemon_pid = std::stoi(value);
    } else if (flag == "--requests") {
      s.requests = std::stoi(value);
    } else if (flag == "--seconds") {
      s.seconds = std::stod(value);
    } else if (flag == "--streams") {
      s.streams = std::stoi(value);
    } else {
      throw std::runtime_error("unknown option " + flag);
    }
  }
  return s;
}

void row(const std::string& label, const std::vector<std::string>& cells) {
  std::string line = fmt::format("  {:<34}", label);
  for (const auto& c : cells) line += fmt::format("{:>12}", c);
  std::puts(line.c_str());
}

std::string num(double v, int digits = 0) { return fmt::format("{:.{}f}", v, digits); }

}  // namespace

int main(int argc, char** argv) try {
  const Settings settings = parse(argc, argv);
  std::map<std::string, Latency> latency;
  std::map<std::string, double> many;
  std::map<std::string, Streams> streams;
  for (const auto& t : settings.targets) {
    std::fprintf(stderr, "bench: %s, one client...\n", t.name.c_str());
    latency[t.name] = measure_latency(t, settings.requests);
    std::fprintf(stderr, "bench: %s, %d clients...\n", t.name.c_str(), settings.clients);
    many[t.name] = measure_throughput(t, settings.clients, settings.seconds);
    std::fprintf(stderr, "bench: %s, %d event streams...\n", t.name.c_str(), settings.streams);
    streams[t.name] = measure_streams(t, settings.streams, t.name == "vorn" ? settings.daemon_pid : std::nullopt);
  }

  std::vector<std::string> names;
  for (const auto& t : settings.targets) names.push_back(t.name);
  const Latency direct = latency["direct"];
  std::puts("");
  std::puts("Non-streamed POST of 2 KiB (answer about 1 KiB), keep-alive:");
  row("", names);
  auto per = [&](auto f) {
    std::vector<std::string> cells;
    for (const auto& n : names) cells.push_back(f(n));
    return cells;
  };
  row("latency p50 (us)", per([&](const std::string& n) { return num(latency[n].p50, 1); }));
  row("latency p99 (us)", per([&](const std::string& n) { return num(latency[n].p99, 1); }));
  row("added p50 over direct (us)",
      per([&](const std::string& n) { return n == "direct" ? "-" : num(latency[n].p50 - direct.p50, 1); }));
  row("added p99 over direct (us)",
      per([&](const std::string& n) { return n == "direct" ? "-" : num(latency[n].p99 - direct.p99, 1); }));
  row("requests/s, 1 client", per([&](const std::string& n) { return num(latency[n].per_second); }));
  row(fmt::format("requests/s, {} clients", settings.clients), per([&](const std::string& n) { return num(many[n]); }));
  std::puts("");
  std::puts(fmt::format("Event streams, {} at once, 40 events 25 ms apart; delay from write to read:",
                        settings.streams)
                .c_str());
  row("", names);
  row("delay p50 (us)", per([&](const std::string& n) { return num(streams[n].p50, 1); }));
  row("delay p99 (us)", per([&](const std::string& n) { return num(streams[n].p99, 1); }));
  row("delay max (us)", per([&](const std::string& n) { return num(streams[n].max, 1); }));
  row("events read", per([&](const std::string& n) { return std::to_string(streams[n].events); }));

  std::puts("");
  std::puts("Targets:");
  const auto check = [](bool ok) { return ok ? "met" : "MISSED"; };
  if (latency.count("nginx") && latency.count("vorn")) {
    const double vorn_added = latency["vorn"].p50 - direct.p50;
    const double nginx_added = latency["nginx"].p50 - direct.p50;
    const double r1 = nginx_added > 0 ? vorn_added / nginx_added : 0;
    std::printf("  added p50 latency, vorn/nginx:        %.2f  (at most 1.5: %s)\n", r1, check(r1 <= 1.5));
    const double r2 = many["vorn"] / many["nginx"];
    std::printf("  requests/s at %d clients, vorn/nginx: %.2f  (at least 0.7: %s)\n", settings.clients, r2,
                check(r2 >= 0.7));
    std::printf("  requests/s at 1 client, vorn/nginx:   %.2f\n", latency["vorn"].per_second / latency["nginx"].per_second);
  }
  if (streams.count("vorn")) {
    const double p99_ms = streams["vorn"].p99 / 1000.0;
    std::printf("  event delay p99 through vorn:         %.3f ms  (under 2 ms: %s)\n", p99_ms, check(p99_ms < 2.0));
  }
  if (settings.daemon_pid) {
    const double streaming_mib = static_cast<double>(streams["vorn"].peak_rss_kib) / 1024.0;
    const double lifetime_mib = static_cast<double>(status_kib(*settings.daemon_pid, "VmHWM:").value_or(0)) / 1024.0;
    std::printf("  daemon peak RSS, %d streams:          %.1f MiB  (under 40 MiB: %s)\n", settings.streams,
                streaming_mib, check(streaming_mib < 40.0));
    std::printf("  daemon peak RSS over the whole run:   %.1f MiB\n", lifetime_mib);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "vorn-bench-load: %s\n", e.what());
  return 1;
}
