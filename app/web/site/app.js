// The page: takes a book, hands it to the converter's worker and offers
// what the worker made as downloads.
import { zipFiles } from "./zip.js";

// The run refuses a longer book; the page says so before reading it.
const kMaxBook = 256 * 1024 * 1024;

const $ = (id) => document.getElementById(id);
const form = $("form"), drop = $("drop"), bookInput = $("book"), picturesInput = $("pictures");
const nameInput = $("name"), start = $("start"), progress = $("progress"), status = $("status");
const log = $("log"), result = $("result"), downloads = $("downloads"), zipLink = $("zip");

const threaded = self.crossOriginIsolated === true;
let worker = null;
let ready = false, busy = false;
let book = null;        // the File being converted
let bookId = 0;         // which choice the worker's proposed name answers
let links = [];         // object URLs of the offered files

function setStatus(text, isError = false) {
  status.textContent = text;
  status.classList.toggle("error", isError);
}

function addLine(line) {
  const item = document.createElement("li");
  item.textContent = line;
  if (line.startsWith("Ошибка") || line.startsWith("Отменено")) item.className = "error";
  log.append(item);
  log.scrollTop = log.scrollHeight;
}

function updateButton() {
  start.disabled = !ready || busy || !book;
}

function clearResult() {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  downloads.replaceChildren();
  result.hidden = true;
}

function startWorker() {
  ready = false;
  worker = new Worker(threaded ? "worker.js?threads=1" : "worker.js");
  worker.onmessage = (event) => onMessage(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    if (!ready) {
      // A module that never loaded would fail again the same way.
      unloaded(event.message || "скрипт не загрузился");
      return;
    }
    // The module stops for good when the browser refuses it memory; a new
    // worker takes the next book.
    addLine("Ошибка: преобразователь остановился (" + (event.message || "нет памяти?") +
            "). Попробуйте ещё раз; для большой книги закройте другие вкладки.");
    busy = false;
    progress.hidden = true;
    setStatus("Преобразователь перезапущен.", true);
    worker.terminate();
    startWorker();
    if (book) worker.postMessage({ type: "book", file: book, encoding: $("encoding").value, id: ++bookId });
  };
}

function unloaded(reason) {
  addLine(`Ошибка: преобразователь не загрузился (${reason}). Обновите страницу; ` +
          "нужен браузер с поддержкой WebAssembly.");
  setStatus("Преобразователь не работает.", true);
  worker.terminate();
  updateButton();
}

function onMessage(message) {
  switch (message.type) {
    case "unloaded":
      unloaded(message.reason);
      break;
    case "ready":
      ready = true;
      $("mode").textContent = `Zandora ${message.version}. ` + (message.threaded
        ? "Сборка: многопоточная (страница изолирована, сжатие на нескольких ядрах)."
        : "Сборка: однопоточная (страница не изолирована заголовками COOP/COEP).");
      setStatus(book ? "Книга выбрана." : "Выберите книгу.");
      updateButton();
      break;
    case "book":
      if (message.id === bookId && !nameInput.dataset.edited) nameInput.value = message.name;
      break;
    case "log":
      addLine(message.line);
      break;
    case "progress":
      progress.hidden = false;
      progress.value = message.total > 0 ? message.done / message.total : 0;
      setStatus(`Том ${message.volume}: ${Math.round(progress.value * 100)} %`);
      break;
    case "done":
      finish(message);
      break;
    case "failed":
      busy = false;
      progress.hidden = true;
      addLine(message.what === "book"
        ? `Ошибка: файл «${book ? book.name : ""}» не удаётся прочитать: ${message.reason}`
        : `Ошибка: ${message.reason}`);
      setStatus("Книга не преобразована.", true);
      updateButton();
      break;
  }
}

// "1 файл", "2 файла", "5 файлов", "21 файл".
function countFiles(n) {
  const tens = n % 100, ones = n % 10;
  const word = tens >= 11 && tens <= 14 ? "файлов" : ones === 1 ? "файл" : ones >= 2 && ones <= 4 ? "файла" : "файлов";
  return `${n} ${word}`;
}

function finish(message) {
  busy = false;
  progress.hidden = true;
  updateButton();
  clearResult();
  if (message.status === 2) {
    addLine("Ошибка: укажите имя мидлета латинскими буквами.");
  }
  if (message.status !== 0) {
    setStatus("Книга не преобразована.", true);
    return;
  }
  for (const file of message.files) {
    const url = URL.createObjectURL(new Blob([file.bytes], {
      type: file.name.endsWith(".jad") ? "text/vnd.sun.j2me.app-descriptor" : "application/java-archive",
    }));
    links.push(url);
    const item = document.createElement("li");
    const link = document.createElement("a");
    link.href = url;
    link.download = file.name;
    link.textContent = file.name;
    link.dataset.file = file.name;
    item.append(link, ` (${file.bytes.length.toLocaleString("ru-RU")} байт)`);
    downloads.append(item);
  }
  const zipUrl = URL.createObjectURL(zipFiles(message.files));
  links.push(zipUrl);
  zipLink.href = zipUrl;
  zipLink.download = (nameInput.value.trim() || "midlets") + ".zip";
  result.hidden = false;
  setStatus(`Готово: ${countFiles(message.files.length)}.`);
}

function chooseBook(file) {
  if (!file) return;
  clearResult();
  log.replaceChildren();
  nameInput.dataset.edited = "";
  nameInput.value = "";
  $("drop-text").textContent = `Книга: ${file.name}`;
  if (file.size > kMaxBook) {
    book = null;
    addLine(`Ошибка: книга «${file.name}» больше 256 МБ; такую книгу преобразовать нельзя.`);
    setStatus("Книга не преобразована.", true);
    updateButton();
    return;
  }
  book = file;
  setStatus(ready ? "Книга выбрана." : "Загрузка преобразователя…");
  worker.postMessage({ type: "book", file, encoding: $("encoding").value, id: ++bookId });
  updateButton();
}

bookInput.addEventListener("change", () => chooseBook(bookInput.files[0]));
picturesInput.addEventListener("change", () => {
  const n = picturesInput.files.length;
  $("pictures-text").textContent = n === 0 ? "не выбраны" : n === 1 ? picturesInput.files[0].name : `выбрано: ${n}`;
});
nameInput.addEventListener("input", () => { nameInput.dataset.edited = "1"; });
for (const type of ["dragenter", "dragover"]) {
  drop.addEventListener(type, (event) => { event.preventDefault(); drop.classList.add("over"); });
}
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  chooseBook(event.dataTransfer.files[0]);
});

form.addEventListener("submit", (event) => {
  event.preventDefault();
  if (!ready || busy || !book) return;
  busy = true;
  updateButton();
  clearResult();
  log.replaceChildren();
  progress.hidden = false;
  progress.value = 0;
  setStatus("Подготовка…");
  worker.postMessage({
    type: "convert",
    name: nameInput.value.trim(),
    encoding: $("encoding").value,
    reflow: Number($("reflow").value),
    maxJarSize: Number($("jar-size").value),
    pictures: [...picturesInput.files],
  });
});

startWorker();
