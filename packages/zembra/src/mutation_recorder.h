#pragma once

#include <string>
#include <vector>

#include "zembra/mutation_sink.h"

namespace zembra {

// A sink that writes each mutation down as one line of text, for tests and for looking at what a
// render does. The lines read like the calls:
//   load_template row 0 #1            assign_node_id [0,1] #2       create_text_node "Hi" #3
//   replace_placeholder_with_nodes [1] 1                            append_children #0 1
//   set_attribute class="big" #2      set_attribute width(style)=none #2
//   create_event_listener click #2
// Values print as text in quotes, numbers and booleans bare, and listener, any or none as words.
class MutationRecorder final : public MutationSink {
 public:
  // The lines recorded since the last take.
  [[nodiscard]] std::vector<std::string> take();
  [[nodiscard]] const std::vector<std::string>& lines() const noexcept { return lines_; }

  void load_template(const Template& tmpl, std::size_t root_index, ElementId id) override;
  void assign_node_id(std::span<const std::uint8_t> path, ElementId id) override;
  void create_placeholder(ElementId id) override;
  void create_text_node(std::string_view text, ElementId id) override;
  void set_node_text(std::string_view text, ElementId id) override;
  void push_root(ElementId id) override;
  void append_children(ElementId id, std::size_t m) override;
  void insert_nodes_after(ElementId id, std::size_t m) override;
  void insert_nodes_before(ElementId id, std::size_t m) override;
  void replace_node_with(ElementId id, std::size_t m) override;
  void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) override;
  void remove_node(ElementId id) override;
  void set_attribute(std::string_view name, std::optional<std::string_view> ns, const AttributeValue& value,
                     ElementId id) override;
  void create_event_listener(std::string_view name, ElementId id) override;
  void remove_event_listener(std::string_view name, ElementId id) override;

 private:
  std::vector<std::string> lines_;
};

}  // namespace zembra
