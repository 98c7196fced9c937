// A segmented button: a row of choices on one rounded track, the chosen one
// on a highlighted pill. A small canvas of antialiased images and text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelbo::tk {

class StyleKit;

class Segmented {
 public:
  Segmented(StyleKit& kit, const std::string& parent, const std::vector<std::string>& values, const std::string& bg,
            const std::string& font, std::function<void(const std::string&)> command = nullptr);
  std::string path;

  std::string get() const;
  // Chooses a value without calling the command; unknown values are ignored.
  void set(const std::string& value);
  // A click on a choice: chooses it and calls the command.
  void click(size_t index);
  // Shows the hover look on a choice (none: -1).
  void hover(int index);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelbo::tk
