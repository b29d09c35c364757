// Writes the generated 3D resources into the resources folder given as the only argument.
#include <exception>
#include <iostream>

#include "tools/modelgen/resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <resources folder>\n";
    return 2;
  }
  try {
    const auto written = modelgen::WriteResources(argv[1]);
    std::cout << "wrote " << written.size() << " resource files under " << argv[1] << "\n";
  } catch (const std::exception& e) {
    std::cerr << "resource generation failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
