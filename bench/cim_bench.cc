// Enumerates 10,000 DR group instances (QNZARN_ConsistencySet) from zarnsim
// with our CIM client and with wbemcli, in the same run against the same
// simulator, and reports both wall times and their ratio, the client's peak
// memory, and the response parser's throughput on a recorded response.
//
//   cim_bench [--groups N] [--runs R] [--zarnsim PATH] [--wbemcli PATH]
//
// N DR groups of two sides each give 2N instances (default N 5000).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cim/client.h"
#include "cim/exception.h"
#include "cim/http_transport.h"
#include "cim/response_parser.h"
#include "cim/xml_writer.h"
#include "tests/support/files.h"
#include "tests/support/zarnsim.h"

#ifndef ZARNSIM_BIN
#define ZARNSIM_BIN "zarnsim"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long maxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Two arrays; each DR group has its source on one and its destination on
// the other, one virtual disk on each side.
std::string scenario(int groups) {
  const char* wwn[2] = {"50014380025B4A80", "50014380025B4C20"};
  std::string out = "{\"namespace\": \"root/ZARN\", \"host\": \"smis1.example.com\", \"arrays\": [";
  for (int a = 0; a < 2; ++a) {
    out += std::string(a ? "," : "") + "{\"id\": \"dc" + std::to_string(a + 1) +
           "\", \"wwn\": \"" + wwn[a] + "\", \"name\": \"ZARN-DC" + std::to_string(a + 1) +
           "\", \"volumes\": [";
    for (int g = 0; g < groups; ++g) {
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "%s{\"id\": \"vd%05d\", \"wwn\": \"6001438002A3C%dE0000%013d\", \"name\": "
                    "\"vol%05d\", \"hosts\": [\"node%d\"]}",
                    g ? "," : "", g, a + 1, g, g, a + 1);
      out += buf;
    }
    out += "]}";
  }
  out += "], \"drGroups\": [";
  for (int g = 0; g < groups; ++g) {
    char buf[900];
    int src = g % 2;
    std::snprintf(
        buf, sizeof buf,
        "%s{\"name\": \"dg%05d\", \"sides\": ["
        "{\"array\": \"dc%d\", \"volumes\": [\"vd%05d\"], \"state\": {\"ParticipationType\": "
        "\"source\", \"LinkState\": \"good\", \"LogState\": \"normal\", \"FailSafe\": "
        "\"disabled\", \"FailSafeLock\": \"no\", \"Suspend\": \"no\", \"WriteMode\": "
        "\"synchronous\", \"Fullcopystate\": \"no\", \"TotalTransmit\": \"0\"}},"
        "{\"array\": \"dc%d\", \"volumes\": [\"vd%05d\"], \"state\": {\"ParticipationType\": "
        "\"destination\", \"LinkState\": \"good\", \"LogState\": \"normal\", \"FailSafe\": "
        "\"disabled\", \"FailSafeLock\": \"no\", \"Suspend\": \"no\", \"WriteMode\": "
        "\"synchronous\", \"Fullcopystate\": \"no\", \"TotalTransmit\": \"0\"}}]}",
        g ? "," : "", g, src + 1, g, 2 - src, g);
    out += buf;
  }
  return out + "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
  int groups = 5000;
  int runs = 5;
  std::string zarnsim = ZARNSIM_BIN;
  std::string wbemcli = "wbemcli";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--groups") groups = std::atoi(argv[i + 1]);
    else if (opt == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--zarnsim") zarnsim = argv[i + 1];
    else if (opt == "--wbemcli") wbemcli = argv[i + 1];
  }
  const size_t expected = static_cast<size_t>(groups) * 2;

  support::TempDir folder;
  const std::string dir = folder.path();
  support::SimOptions options;
  options.user = "admin";
  options.password = "secret";
  support::ZarnSim sim(zarnsim, scenario(groups), options);
  if (!sim.ok()) {
    std::fprintf(stderr, "cim_bench: zarnsim did not start (%s)\n", zarnsim.c_str());
    return 1;
  }
  const cim::NamespaceName ns("root/ZARN");
  const cim::Name cls("QNZARN_ConsistencySet");
  int status = 0;
  try {
    long rssBefore = maxRssKb();
    cim::Client client;
    client.setTimeout(120000);
    client.connect("127.0.0.1", static_cast<std::uint32_t>(sim.port()), "admin", "secret");
    client.enumerateInstances(ns, cls, true, false, false, false);  // warm-up

    std::vector<double> ours;
    for (int r = 0; r < runs; ++r) {
      Clock::time_point start = Clock::now();
      std::vector<cim::Instance> list = client.enumerateInstances(ns, cls, true, false, false, false);
      ours.push_back(secondsSince(start));
      if (list.size() != expected) {
        std::fprintf(stderr, "cim_bench: %zu instances, expected %zu\n", list.size(), expected);
        status = 1;
      }
    }
    long rssAfter = maxRssKb();

    // The same request once more, its raw response kept for the parser.
    cim::HttpTransport transport;
    cim::Endpoint ep;
    ep.host = "127.0.0.1";
    ep.port = static_cast<std::uint32_t>(sim.port());
    ep.user = "admin";
    ep.password = "secret";
    transport.setTimeout(120000);
    transport.open(ep);
    std::string params;
    cim::xml::writeIParamClassName(params, "ClassName", cls);
    cim::xml::writeIParamBoolean(params, "LocalOnly", false);
    cim::HttpResponse rsp = transport.post(
        {"Content-Type: application/xml; charset=utf-8", "CIMOperation: MethodCall",
         "CIMMethod: EnumerateInstances", "CIMObject: root%2FZARN", "Expect:"},
        cim::xml::intrinsicRequest("77", "EnumerateInstances", ns, params));
    std::vector<double> parse;
    for (int r = 0; r < runs; ++r) {
      Clock::time_point start = Clock::now();
      std::vector<cim::Instance> list = cim::response::parseEnumerateInstances(rsp.body, "77");
      parse.push_back(secondsSince(start));
      if (list.size() != expected) status = 1;
    }

    // wbemcli on the same simulator, its output thrown away after a count.
    std::string url = "http://admin:secret@127.0.0.1:" + std::to_string(sim.port()) +
                      "/root/ZARN:QNZARN_ConsistencySet";
    std::string cmd = wbemcli + " ei '" + url + "' > '" + dir + "/wbemcli.out'";
    std::vector<double> theirs;
    for (int r = 0; r < runs + 1; ++r) {
      Clock::time_point start = Clock::now();
      int rc = std::system(cmd.c_str());
      double t = secondsSince(start);
      if (rc != 0) {
        std::fprintf(stderr, "cim_bench: wbemcli failed (%d)\n", rc);
        status = 1;
        break;
      }
      if (r > 0) theirs.push_back(t);  // the first run warms the caches
    }
    size_t wbemcliInstances = 0;
    std::ifstream in(dir + "/wbemcli.out");
    for (std::string line; std::getline(in, line);)
      if (line.find("QNZARN_ConsistencySet.InstanceID=") != std::string::npos) ++wbemcliInstances;

    double mb = static_cast<double>(rsp.body.size()) / (1024.0 * 1024.0);
    std::printf("instances enumerated:        %zu (wbemcli printed %zu)\n", expected,
                wbemcliInstances);
    std::printf("response size:               %.1f MiB\n", mb);
    std::printf("our client, median of %d:     %.3f s\n", runs, median(ours));
    if (!theirs.empty()) {
      std::printf("wbemcli ei, median of %d:     %.3f s\n", runs, median(theirs));
      std::printf("ratio wbemcli / ours:        %.2f\n", median(theirs) / median(ours));
    }
    std::printf("our peak memory (maxrss):    %.1f MiB (%.1f MiB before connecting)\n",
                static_cast<double>(rssAfter) / 1024.0, static_cast<double>(rssBefore) / 1024.0);
    std::printf("parser alone, median of %d:   %.3f s = %.0f MiB/s\n", runs, median(parse),
                mb / median(parse));
    if (wbemcliInstances != expected) status = 1;
  } catch (const cim::Exception& e) {
    std::fprintf(stderr, "cim_bench: %s\n", e.getMessage().c_str());
    status = 1;
  }
  return status;
}
