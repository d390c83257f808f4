#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "zembra/mutation_sink.h"

namespace zembra_test {

// A small document that carries out the mutation protocol, strictly: a mutation that names an
// unmapped element id, takes more nodes than the stack holds, or removes a node that still has
// listeners throws std::logic_error. html() writes the root's children in the canonical form of
// zembra::render_to_html.
class MemoryDom final : public zembra::MutationSink {
 public:
  MemoryDom();

  [[nodiscard]] std::string html() const;
  // Listeners of `name` on nodes that are in the document.
  [[nodiscard]] int listeners(const std::string& name) const;
  // The ids of the elements in the document whose `attribute` holds `word` among its
  // space-separated words, in document order; elements the tree gave no id are left out.
  [[nodiscard]] std::vector<zembra::ElementId> find(const std::string& attribute, const std::string& word) const;
  [[nodiscard]] std::size_t stack_size() const noexcept { return stack_.size(); }

  void load_template(const zembra::Template& tmpl, std::size_t root_index, zembra::ElementId id) override;
  void assign_node_id(std::span<const std::uint8_t> path, zembra::ElementId id) override;
  void create_placeholder(zembra::ElementId id) override;
  void create_text_node(std::string_view text, zembra::ElementId id) override;
  void set_node_text(std::string_view text, zembra::ElementId id) override;
  void push_root(zembra::ElementId id) override;
  void append_children(zembra::ElementId id, std::size_t m) override;
  void insert_nodes_after(zembra::ElementId id, std::size_t m) override;
  void insert_nodes_before(zembra::ElementId id, std::size_t m) override;
  void replace_node_with(zembra::ElementId id, std::size_t m) override;
  void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) override;
  void remove_node(zembra::ElementId id) override;
  void set_attribute(std::string_view name, std::optional<std::string_view> ns, const zembra::AttributeValue& value,
                     zembra::ElementId id) override;
  void create_event_listener(std::string_view name, zembra::ElementId id) override;
  void remove_event_listener(std::string_view name, zembra::ElementId id) override;

 private:
  struct Node {
    enum class Kind { Element, Text, Comment } kind = Kind::Element;
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> style;
    std::string text;
    std::vector<int> children;
    int parent = -1;
    bool removed = false;
    std::multimap<std::string, int> listeners;
  };

  int add(Node node);
  int build(const zembra::TemplateNode& node);
  int clone(int node);
  int node_of(zembra::ElementId id) const;
  int at_path(int start, std::span<const std::uint8_t> path) const;
  std::vector<int> take(std::size_t m);
  void detach(int node);
  void insert_at(int parent, std::size_t index, const std::vector<int>& nodes);
  // Takes m nodes and puts them before the anchor (offset 0) or after it (offset 1).
  void insert_beside(int anchor, std::size_t m, std::size_t offset);
  void drop(int node);
  void map(zembra::ElementId id, int node);
  void write(int node, std::string& out) const;

  std::vector<Node> nodes_;
  std::vector<int> ids_;
  std::vector<int> stack_;
  std::unordered_map<const zembra::Template*, std::vector<int>> templates_;
};

}  // namespace zembra_test
