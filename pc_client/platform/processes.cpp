// What both systems share of the process facts: the descendants of a
// process, walked in start order.
#include <algorithm>
#include <map>
#include <optional>

#include "platform/processes.h"

namespace pelbo::platform {

std::vector<long long> descendants_in(long long root, std::vector<ProcessLink> links) {
  std::optional<double> root_started;
  for (const auto& link : links)
    if (link.pid == root) root_started = link.started;
  if (!root_started) return {};
  std::erase_if(links, [&](const ProcessLink& link) { return !link.started || link.pid == root; });
  // In start order a parent is met before its children; a child that
  // started in the same tick as its parent may come first, so the walk
  // repeats until nothing more joins.
  std::stable_sort(links.begin(), links.end(),
                   [](const ProcessLink& a, const ProcessLink& b) { return *a.started < *b.started; });
  std::map<long long, double> tree{{root, *root_started}};
  std::vector<long long> found;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& link : links) {
      if (tree.count(link.pid)) continue;
      auto parent = tree.find(link.parent);
      if (parent == tree.end() || *link.started < parent->second) continue;
      tree.emplace(link.pid, *link.started);
      found.push_back(link.pid);
      grew = true;
    }
  }
  // A parent stays before a child that started in the same tick.
  std::stable_sort(found.begin(), found.end(), [&](long long a, long long b) { return tree[a] < tree[b]; });
  return found;
}

std::vector<long long> process_descendants(long long pid) { return descendants_in(pid, process_links()); }

}  // namespace pelbo::platform
