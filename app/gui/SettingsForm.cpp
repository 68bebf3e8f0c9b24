/*
 * Lets the person edit the run's settings in a dialog and hands them back once they read.
 * SetSettings fills the fields, accept keeps the dialog open while Problem finds a fault, and
 * TakeSettings copies the fields into the caller's settings. The dialog holds no settings of its
 * own: the values live in the widgets, mostly as item data beside the captions, so the caller must
 * call TakeSettings after the dialog closes.
 */
#include "app/gui/SettingsForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gui/Dialogs.h"

namespace gui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The text lands in an editable field that TypedJarSize parses, so it must be wording that
// book::ParseJarSizeText accepts.
QString JarSizeText(uint64_t bytes) { return QString::fromStdString(book::JarSizeText(bytes)); }

// What the encoding list shows for each name of EncodingNames().
QString EncodingCaption(const QString& name) {
  // Names without a caption here, such as "utf-8" or "koi8-r", are shown as they are.
  if (name == "auto") return U("определить по тексту");
  if (name == "cp1251") return U("cp1251 (Windows)");
  if (name == "cp866") return U("cp866 (DOS)");
  if (name == "maccyrillic") return U("maccyrillic (Mac)");
  return name;
}

}  // namespace

TSettingsForm::TSettingsForm(IDialogs& dialogs, QWidget* parent) : QDialog(parent), Dialogs(dialogs) {
  setObjectName("SettingsForm");
  setWindowTitle(U(" Настройки"));

  OutputEdit = new QLineEdit(this);
  OutputEdit->setObjectName("OutputEdit");
  OutputEdit->setMinimumWidth(260);
  auto* outputBtn = new QToolButton(this);
  outputBtn->setObjectName("OutputBtn");
  outputBtn->setText("...");
  outputBtn->setToolTip(U("Выбрать папку"));
  connect(outputBtn, &QToolButton::clicked, this, [this] { PickOutputFolder(); });
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(OutputEdit, 1);
  outputRow->addWidget(outputBtn);

  EncodingBox = new QComboBox(this);
  EncodingBox->setObjectName("EncodingBox");
  // The name travels as item data, so a caption can be reworded without changing what is looked up
  // or saved.
  for (const QString& name : EncodingNames()) EncodingBox->addItem(EncodingCaption(name), name);

  ReflowBox = new QComboBox(this);
  ReflowBox->setObjectName("ReflowBox");
  // The enums are stored as int so that findData in SetSettings can compare them and TakeSettings
  // can cast them back. The automatic choice comes first because row 0 is the fallback.
  ReflowBox->addItem(U("определить по тексту"), int(bookinput::TReflow::rfAuto));
  ReflowBox->addItem(U("склеивать строки абзаца"), int(bookinput::TReflow::rfOn));
  ReflowBox->addItem(U("оставлять как есть"), int(bookinput::TReflow::rfOff));
  HyphenationBox = new QComboBox(this);
  HyphenationBox->setObjectName("HyphenationBox");
  HyphenationBox->addItem(U("в книгах FB2, EPUB, HTML"), int(book::THyphenation::hyAuto));
  HyphenationBox->addItem(U("во всех книгах"), int(book::THyphenation::hyOn));
  HyphenationBox->addItem(U("не ставить"), int(book::THyphenation::hyOff));

  JarSizeBox = new QComboBox(this);
  JarSizeBox->setObjectName("JarSizeBox");
  JarSizeBox->setEditable(true);
  // A size typed by hand is used as text and does not become a new row of the list.
  JarSizeBox->setInsertPolicy(QComboBox::NoInsert);
  for (uint64_t size : OfferedJarSizes()) JarSizeBox->addItem(JarSizeText(size));

  CompressionBox = new QComboBox(this);
  CompressionBox->setObjectName("CompressionBox");
  // SetSettings picks these rows by position, 0 for false and 1 for true, while TakeSettings reads
  // the data, so order and data must agree.
  CompressionBox->addItem(U("обычное (zlib, уровень 9)"), false);
  CompressionBox->addItem(U("наименьший jar (во много раз дольше)"), true);

  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName("ProblemLabel");
  QPalette red = ProblemLabel->palette();
  red.setColor(QPalette::WindowText, QColor(0xB0, 0, 0));
  ProblemLabel->setPalette(red);
  ProblemLabel->setWordWrap(true);

  auto* form = new QFormLayout;
  // The buddy gives focus to the field when the letter after & is pressed. A row layout is passed
  // where the field shares its line with a button; the buddy is still the field.
  auto addRow = [&](const char* caption, QWidget* field, QLayout* row = nullptr) {
    auto* label = new QLabel(U(caption), this);
    label->setBuddy(field);
    if (row) form->addRow(label, row);
    else form->addRow(label, field);
  };
  addRow("&Папка для мидлетов (в ней — Midlets):", OutputEdit, outputRow);
  addRow("&Кодировка книги:", EncodingBox);
  addRow("&Жёсткие переносы строк:", ReflowBox);
  addRow("Переносы в &словах (для узких экранов):", HyphenationBox);
  addRow("&Наибольший jar тома (байт; K, M = ×1024):", JarSizeBox);
  addRow("&Сжатие:", CompressionBox);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK goes through this class's accept, which may refuse to close; Cancel closes without checking
  // the fields.
  connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(ProblemLabel);
  column->addWidget(buttons);
}

void TSettingsForm::SetSettings(const TWindowSettings& settings) {
  OutputEdit->setText(settings.OutputFolder);
  // findData returns -1 for a value not in the list; max turns that into row 0, the automatic
  // choice.
  EncodingBox->setCurrentIndex(std::max(0, EncodingBox->findData(settings.Encoding)));
  ReflowBox->setCurrentIndex(std::max(0, ReflowBox->findData(int(settings.Reflow))));
  HyphenationBox->setCurrentIndex(std::max(0, HyphenationBox->findData(int(settings.Hyphenation))));
  // The box is editable, so a size that is not among the offered ones still shows.
  JarSizeBox->setCurrentText(JarSizeText(settings.MaxJarSize));
  CompressionBox->setCurrentIndex(settings.Smallest ? 1 : 0);
  ProblemLabel->clear();
}

// Returns the first problem found, the size before the folder, or an empty string when both read.
// Bytes is tested for holding a value, so a size of 0, meaning no limit, passes.
QString TSettingsForm::Problem() const {
  if (const book::TJarSizeParse size = TypedJarSize(); !size.Bytes) return QString::fromStdString(size.Error);
  if (OutputEdit->text().trimmed().isEmpty()) return U("Укажите папку для мидлетов.");
  return QString();
}

book::TJarSizeParse TSettingsForm::TypedJarSize() const {
  return book::ParseJarSizeText(JarSizeBox->currentText().toStdString());
}

// The check comes before the first write, so a refusal leaves settings as they were. Fields with
// no widget here, such as RecentBooks and Geometry, keep their values.
bool TSettingsForm::TakeSettings(TWindowSettings& settings) const {
  if (!Problem().isEmpty()) return false;
  // For example, " /home/books/../out/ " becomes "/home/out".
  settings.OutputFolder = QDir::cleanPath(OutputEdit->text().trimmed());
  settings.Encoding = EncodingBox->currentData().toString();
  settings.Reflow = static_cast<bookinput::TReflow>(ReflowBox->currentData().toInt());
  settings.Hyphenation = static_cast<book::THyphenation>(HyphenationBox->currentData().toInt());
  // Bytes holds a value here because Problem has just parsed the same text.
  settings.MaxJarSize = *TypedJarSize().Bytes;
  settings.Smallest = CompressionBox->currentData().toBool();
  return true;
}

// The label is set in either case, so a message from an earlier attempt goes once the fields read.
void TSettingsForm::accept() {
  const QString problem = Problem();
  ProblemLabel->setText(problem);
  if (problem.isEmpty()) QDialog::accept();
}

// The chooser is given the folder now in the field; when it returns no folder, the field stays as
// it was.
void TSettingsForm::PickOutputFolder() {
  if (const std::optional<QString> folder =
          Dialogs.GetExistingDirectory(this, U(" Папка для мидлетов"), OutputEdit->text())) {
    OutputEdit->setText(*folder);
  }
}

}  // namespace gui
