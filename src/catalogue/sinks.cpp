/*
 * Replays collected snapshot rows or entries into a real view, clearing it first, within one
 * update.
 */
#include "catalogue/sinks.h"

void TRowsSnapshot::FillInto(IListRows& view) const {
  UpdateScope scope(view);
  view.Clear();
  for (const Row& r : rows) view.AddRow(r.caption, r.image_index, r.sub_items);
}

void TEntriesSnapshot::FillInto(IEntries& view) const {
  UpdateScope scope(view);
  view.Clear();
  for (const std::string& e : items) view.Add(e);
}
