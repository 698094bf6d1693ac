#pragma once
// The catalogue's view interfaces over Qt widgets, and the worker's sinks that
// carry results to the user-interface thread by queued calls.
#include <QComboBox>
#include <QTreeWidget>
#include <functional>

#include "catalogue/sinks.h"
#include "catalogue/views.h"
#include "ui/gbktext.h"
#include "userdata/treenodes.h"

// Rows of the list view lv_BooksList: caption, then the sub-items as columns.
class TListViewRows : public IListRows {
 public:
  explicit TListViewRows(QTreeWidget* view) : view_(view) {}
  void BeginUpdate() override { view_->setUpdatesEnabled(false); }
  void EndUpdate() override { view_->setUpdatesEnabled(true); }
  void Clear() override { view_->clear(); }
  void AddRow(const std::string& caption, int image_index, const std::vector<std::string>& sub_items) override;

 private:
  QTreeWidget* view_;
};

// Entries of a page box.
class TComboEntries : public IEntries {
 public:
  explicit TComboEntries(QComboBox* box) : box_(box) {}
  void BeginUpdate() override { box_->blockSignals(true); }
  void EndUpdate() override { box_->blockSignals(false); }
  void Clear() override { box_->clear(); }
  void Add(const std::string& text) override;

 private:
  QComboBox* box_;
};

// Root-level nodes of a tree view.
class TTreeNodes : public ITreeNodes {
 public:
  explicit TTreeNodes(QTreeWidget* tree) : tree_(tree) {}
  void BeginUpdate() override { tree_->setUpdatesEnabled(false); }
  void EndUpdate() override { tree_->setUpdatesEnabled(true); }
  void Clear() override { tree_->clear(); }
  void Append(const std::string& caption, int image_index) override;
  void RemoveAt(int index) override { delete tree_->takeTopLevelItem(index); }
  int Count() const override { return tree_->topLevelItemCount(); }

 private:
  QTreeWidget* tree_;
};

