// What became of each kind of data in a run, for the record of the night and
// the lines a run without a screen ends with.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

struct KindName {
  Kind kind;
  const char* name;
  const char* phase;  // the phase that removes it, as RunPhase names it
};
constexpr KindName kNames[] = {
    {Kind::Merchandise, "merchandise", "merchandise"},
    {Kind::StandardStock, "standard stock", "standard stock"},
    {Kind::NegativeStock, "negative standard stock", "standard stock"},
    {Kind::Balances, "customer balances", "customer balance"},
    {Kind::Repairs, "repairs", "customer sweep"},
    {Kind::Appros, "appros", "customer sweep"},
    {Kind::Instalments, "instalments", "customer sweep"},
};

bool ChosenBy(const RunParameters& p, Kind kind) {
  switch (kind) {
    case Kind::Merchandise: return p.lMerch;
    case Kind::StandardStock: return p.lStock && !p.lNegs;
    case Kind::NegativeStock: return p.lNegs;
    case Kind::Balances: return p.lCus;
    case Kind::Repairs: return p.lRep;
    case Kind::Appros: return p.lAppro;
    case Kind::Instalments: return p.lCus;
  }
  return false;
}

// "1 item", "3 items".
std::string Counted(double n, std::string_view one, std::string_view many) {
  return ALLTRIM(STR(n, 12)) + " " + std::string(n == 1 ? one : many);
}

// What the kind changed, in words.
std::string ChangedBy(Kind kind, const RunStatistics& s) {
  switch (kind) {
    case Kind::Merchandise: return Counted(s.nMerchItems, "item", "items");
    case Kind::StandardStock:
      return Counted(s.nStockLines, "stock line", "stock lines") + ", " + Counted(s.nStockQty, "unit", "units");
    case Kind::NegativeStock:  // its quantities are negative: units taken back into stock
      return Counted(s.nStockLines, "stock line", "stock lines") + ", " + Counted(-s.nStockQty, "unit", "units") +
             " back in stock";
    case Kind::Balances: return Counted(s.nCustomers, "customer", "customers");
    case Kind::Repairs: return Counted(s.nRepairs, "repair", "repairs");
    case Kind::Appros: return Counted(s.nAppros, "appro", "appros");
    case Kind::Instalments: return Counted(s.nInstalments, "instalment", "instalments");
  }
  return {};
}

}  // namespace

KindOutcomes::KindOutcomes(const RunParameters& chosen) {
  for (const KindName& k : kNames) states_[index(k.kind)] = ChosenBy(chosen, k.kind) ? State::NotReached : State::NotChosen;
}

void KindOutcomes::begin(std::string_view phase) {
  for (const KindName& k : kNames)
    if (k.phase == phase && states_[index(k.kind)] == State::NotReached) states_[index(k.kind)] = State::UnderWay;
}

void KindOutcomes::end(std::string_view phase) {
  for (const KindName& k : kNames)
    if (k.phase == phase && states_[index(k.kind)] == State::UnderWay) states_[index(k.kind)] = State::Done;
}

void KindOutcomes::held(Kind kind, std::string table) {
  states_[index(kind)] = State::Held;
  heldTables_[index(kind)] = std::move(table);
}

void KindOutcomes::nothingChanged() {
  for (State& state : states_)
    if (state == State::UnderWay) state = State::NotReached;
}

bool KindOutcomes::anyHeld() const {
  return std::find(std::begin(states_), std::end(states_), State::Held) != std::end(states_);
}

std::vector<std::string> KindOutcomes::lines(const RunStatistics& counted) const {
  std::vector<std::string> out;
  for (const KindName& k : kNames) {
    std::string what;
    switch (states_[index(k.kind)]) {
      case State::NotChosen: what = "skipped: not chosen"; break;
      case State::NotReached: what = "not reached: the run stopped before it"; break;
      case State::UnderWay: what = "stopped part way: " + ChangedBy(k.kind, counted) + "; run vorn again to finish it"; break;
      case State::Done: what = "done: " + ChangedBy(k.kind, counted); break;
      case State::Held:
        what = "skipped: " + heldTables_[index(k.kind)] + " is held by another program; run vorn for the branch later";
        break;
    }
    std::string name = k.name;
    name.resize(25, ' ');
    out.push_back(name + what);
  }
  return out;
}

}  // namespace vorn
