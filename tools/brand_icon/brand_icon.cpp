// brand_icon: writes the program's icon file, the logo of the window and the
// tray drawn by the same code at the sizes Windows shows a program at
// (Explorer's views, the taskbar, the title bar, Alt+Tab).
//
//   brand_icon OUT.ico
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "base/paths.h"
#include "brand.h"
#include "imaging/ico.h"

using namespace pelbo;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brand_icon OUT.ico\n";
    return 2;
  }
  try {
    std::vector<RgbaImage> sizes;
    for (int px : {16, 24, 32, 48, 64, 256}) sizes.push_back(brand::logo_image(px));
    const std::string ico = encode_ico(sizes);
    std::ofstream out(utf8_path(argv[1]), std::ios::binary | std::ios::trunc);
    out << ico;
    out.close();
    if (!out) {
      std::cerr << "[-] Couldn't write " << argv[1] << "\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "[-] " << e.what() << "\n";
    return 1;
  }
}
