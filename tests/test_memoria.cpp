// The thread plan: the threads for the cores a run may use and its control groups' CPU quota.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "aiuto.h"
#include "memoria.h"

namespace cerca::prova {
namespace {

class PianoDeiFili : public InCartella {};

TEST_F(PianoDeiFili, CoreEQuota) {
  struct caso {
    unsigned core;
    std::optional<double> quota;
    unsigned attesi;
  };
  const caso casi[] = {
      {1, std::nullopt, 1},
      {4, std::nullopt, 4},
      {massimo_fili, std::nullopt, massimo_fili},
      {massimo_fili + 3, std::nullopt, massimo_fili},
      {64, std::nullopt, massimo_fili},
      {0, std::nullopt, 1},  // the CPU set could not be told
      {8, 2.0, 2},
      {8, 1.5, 2},  // a part of a core counts whole
      {8, 0.1, 1},  // below one core, one thread
      {8, 0.0, 1},
      {2, 6.0, 2},  // a quota above the cores: the cores
      {64, 40.0, massimo_fili},
      {15, 3.25, 4},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(testing::Message()
                 << c.core << " cores, quota " << (c.quota ? std::to_string(*c.quota) : "none"));
    EXPECT_EQ(fili_per(c.core, c.quota), c.attesi);
  }
}

// The quota of the control groups named in the text of /proc/self/cgroup, read from a tree of
// the test's own, as /sys/fs/cgroup holds them.
TEST_F(PianoDeiFili, QuotaDeiGruppi) {
  const fs::path radice = fs::current_path() / "gruppi";
  const auto metti = [&](const std::string& file, std::string_view valore) {
    fs::create_directories((radice / file).parent_path());
    scrivi(radice / file, valore);
  };
  metti("app/servizio/cpu.max", "max 100000\n");
  metti("app/cpu.max", "250000 100000\n");
  metti("app/stretto/cpu.max", "50000 100000\n");
  metti("cpu.max", "max 100000\n");
  metti("solo/cpu.max", "max 100000\n");
  metti("strano/cpu.max", "molto\n");
  metti("zero/cpu.max", "100000 0\n");
  metti("cpu/utente/cpu.cfs_quota_us", "-1\n");
  metti("cpu/utente/cpu.cfs_period_us", "100000\n");
  metti("cpu/cpu.cfs_quota_us", "400000\n");
  metti("cpu/cpu.cfs_period_us", "100000\n");
  metti("cpu/libero/cpu.cfs_quota_us", "-1\n");
  struct caso {
    std::string nome;
    std::string gruppi;
    std::optional<double> attesa;
  };
  const caso casi[] = {
      {"no quota of its own, its parent's", "0::/app/servizio\n", 2.5},
      {"its own, below its parent's", "0::/app/stretto\n", 0.5},
      {"no quota up to the root", "0::/solo\n", std::nullopt},
      {"a trailing slash", "0::/app/servizio/\n", 2.5},
      {"v1: none of its own, the root's", "9:name=systemd:/\n4:cpu,cpuacct:/utente\n", 4.0},
      {"v1 and v2 together: the smaller", "4:cpu,cpuacct:/utente\n0::/app\n", 2.5},
      {"v1: a quota of -1 is none", "4:cpuacct,cpu:/libero\n", 4.0},
      {"v1: the CPU controller is not cpuacct", "4:cpuacct:/utente\n", std::nullopt},
      {"a group with no files", "0::/mai/visto\n", std::nullopt},
      {"a quota that is no number", "0::/strano\n", std::nullopt},
      {"a period of 0", "0::/zero\n", std::nullopt},
      {"a path outside the namespace", "0::/../app\n", std::nullopt},
      {"lines that are not groups", "\n0:/app\nrotta\n0::app\n", std::nullopt},
      {"no text", "", std::nullopt},
  };
  for (const caso& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(quota_dei_gruppi(c.gruppi, radice.string()), c.attesa);
  }
}

}  // namespace
}  // namespace cerca::prova
