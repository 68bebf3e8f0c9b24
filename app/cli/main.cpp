// zandora-cli: converts cp1251 books into Java ME midlets from the command line.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Использование: zandora-cli [параметры] ИСТОЧНИК...\n"
    "  -n, --name ИМЯ         имя мидлета (только при одном источнике)\n"
    "  -p, --pictures ПАПКА   папка с png-изображениями\n"
    "  -t, --template ФАЙЛ    шаблон читалки (по умолчанию Zandora.dat)\n"
    "  -C, --directory ПАПКА  рабочая папка для Midlets/ и Temp/\n"
    "  -q, --quiet            без строк журнала\n"
    "      --help, --version\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zandora-cli %s\n", ZANDORA_VERSION);
      return 0;
    }
  }
  std::fputs(kUsage, stderr);
  return 2;
}
