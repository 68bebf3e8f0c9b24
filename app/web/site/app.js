// The page: takes a book, hands it to the converter's worker and offers
// what the worker made as downloads.
import { zipFiles } from "./zip.js";

// The run refuses a longer book; the page says so before reading it.
const kMaxBook = 256 * 1024 * 1024;
// A worker that tells nothing for this long during a run is taken for stuck:
// the longest quiet stretch of a 256 MiB book (its reading) is well below it.
const kStallMs = 60 * 1000;
// Above this a .jar is more than many phones install.
const kBigJar = 1024 * 1024;

const $ = (id) => document.getElementById(id);
const form = $("form"), drop = $("drop"), bookInput = $("book"), picturesInput = $("pictures");
const nameInput = $("name"), start = $("start"), cancel = $("cancel"), progress = $("progress");
const status = $("status"), log = $("log"), result = $("result"), downloads = $("downloads");
const zipLink = $("zip"), pictureList = $("picture-list"), pending = $("pending"), bigJar = $("big-jar");

const threaded = self.crossOriginIsolated === true;
let worker = null;
let ready = false, busy = false;
let book = null;        // the File chosen
let bookId = 0;         // which choice the worker's answers are for
let bookRead = 0;       // the choice the worker has read
let pictures = [];      // the PNG Files chosen, in their order
let waitingBook = null; // a book chosen during a run, taken once it is cancelled
let links = [];         // object URLs of the offered files
let shown = 0;          // which run's files are on offer
let lastHeard = 0;      // when the worker last told something of the run
let watchdog = 0;
let statusHeld = false; // the status tells how the last run ended: it stays until a new choice

function setStatus(text, isError = false, hold = false) {
  statusHeld = hold;
  status.textContent = text;
  status.classList.toggle("error", isError);
}

// A log line as it reads: the command line's columns (tabs) become a blank.
function addLine(line) {
  const item = document.createElement("li");
  item.textContent = line.replace(/\s*\t\s*/g, " ");
  if (line.startsWith("Ошибка") || line.startsWith("Отменено")) item.className = "error";
  log.append(item);
  log.scrollTop = log.scrollHeight;
  return item;
}

// An error line is the reader's next thing to see, on a phone too.
function showError(line) {
  const item = addLine(line);
  status.scrollIntoView({ block: "nearest" });
  item.scrollIntoView({ block: "center" });
}

function updateButton() {
  start.disabled = !ready || busy || !book || bookRead !== bookId;
  cancel.hidden = !busy;
}

function clearResult() {
  ++shown;
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  zipLink.removeAttribute("href");
  zipLink.onclick = null;
  downloads.replaceChildren();
  result.hidden = true;
  bigJar.hidden = true;
}

function sendBook() {
  if (book) {
    worker.postMessage({ type: "book", file: book, encoding: $("encoding").value,
                         reflow: Number($("reflow").value), id: ++bookId });
  }
  updateButton();
}

function stopWatch() {
  clearInterval(watchdog);
  watchdog = 0;
}

// A worker that went silent, stopped or was cancelled the hard way gives
// way to a new one, which reads the book again.
function restartWorker() {
  stopWatch();
  worker.terminate();
  busy = false;
  progress.hidden = true;
  startWorker();
  sendBook();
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
    showError("Ошибка: преобразователь остановился (" + (event.message || "нет памяти?") +
              "). Попробуйте ещё раз; для большой книги закройте другие вкладки.");
    setStatus("Преобразователь перезапущен.", true, true);
    restartWorker();
  };
}

function unloaded(reason) {
  showError(`Ошибка: преобразователь не загрузился (${reason}). Обновите страницу; ` +
            "нужен браузер с поддержкой WebAssembly.");
  setStatus("Преобразователь не работает.", true, true);
  worker.terminate();
  updateButton();
}

function onMessage(message) {
  lastHeard = performance.now();
  switch (message.type) {
    case "unloaded":
      unloaded(message.reason);
      break;
    case "ready":
      ready = true;
      $("mode").textContent = `Zandora ${message.version}. ` + (message.threaded
        ? "Сборка: многопоточная (страница изолирована, сжатие на нескольких ядрах)."
        : "Сборка: однопоточная (страница не изолирована заголовками COOP/COEP).");
      if (!busy && !statusHeld) setStatus(book ? "Чтение книги…" : "Выберите книгу.");
      updateButton();
      break;
    case "book":
      if (message.id !== bookId) break;
      bookRead = message.id;
      if (!nameInput.dataset.edited) nameInput.value = message.name;
      if (!busy && !statusHeld) setStatus("Книга прочитана.");
      updateButton();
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
      if (message.what === "book") {
        if (message.id !== bookId) break;
        book = null;
        showError(`Ошибка: файл «${$("drop-text").dataset.name || ""}» не удаётся прочитать (${message.reason}).`);
      } else {
        busy = false;
        stopWatch();
        progress.hidden = true;
        showError(`Ошибка: преобразователь не смог начать (${message.reason}).`);
      }
      setStatus("Книга не преобразована.", true, true);
      updateButton();
      break;
  }
}

// Russian counting: one, few, many ("1 файл", "2 файла", "5 файлов", "21 файл").
function countOf(n, one, few, many) {
  const tens = n % 100, ones = n % 10;
  const word = tens >= 11 && tens <= 14 ? many : ones === 1 ? one : ones >= 2 && ones <= 4 ? few : many;
  return `${n} ${word}`;
}

function addDownload(name, url, size) {
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.className = "download " + (name.endsWith(".jad") ? "jad" : "jar");
  link.dataset.file = name;
  const kind = document.createElement("b");
  kind.textContent = name.endsWith(".jad") ? "JAD" : "JAR";
  const label = document.createElement("span");
  label.textContent = name;
  const bytes = document.createElement("small");
  bytes.textContent = `${size.toLocaleString("ru-RU")} байт`;
  link.append(kind, label, bytes);
  item.append(link);
  downloads.append(item);
}

function finish(message) {
  busy = false;
  stopWatch();
  progress.hidden = true;
  updateButton();
  clearResult();
  if (message.status === 3) {
    addLine("Отменено: преобразование остановлено, ничего не сделано.");
    setStatus("Преобразование отменено.", false, true);
    takeWaitingBook();
    return;
  }
  if (message.status !== 0) {
    if (!log.querySelector(".error")) addLine("Ошибка: книга не преобразована.");
    setStatus("Книга не преобразована.", true, true);
    status.scrollIntoView({ block: "nearest" });
    [...log.querySelectorAll(".error")].pop()?.scrollIntoView({ block: "center" });
    takeWaitingBook();
    return;
  }
  const big = [];
  for (const file of message.files) {
    file.blob = new Blob([file.bytes], {
      type: file.name.endsWith(".jad") ? "text/vnd.sun.j2me.app-descriptor" : "application/java-archive",
    });
    const url = URL.createObjectURL(file.blob);
    links.push(url);
    addDownload(file.name, url, file.bytes.length);
    if (file.name.endsWith(".jar") && file.bytes.length > kBigJar) big.push(file.name);
  }
  // The ZIP's checksums take a while on a big book: the files are on offer
  // first, the ZIP comes in the next turn, or at once when pressed before.
  let files = message.files;
  const run = shown;
  const makeZip = () => {
    if (!files || run !== shown) return;
    const zipUrl = URL.createObjectURL(zipFiles(files));
    files = null;
    links.push(zipUrl);
    zipLink.href = zipUrl;
  };
  zipLink.onclick = makeZip;
  setTimeout(makeZip, 0);
  // The book's own name, as the run settled it: several books' ZIPs do not
  // overwrite each other in a phone's downloads.
  zipLink.download = (message.name || nameInput.value.trim() || "kniga") + ".zip";
  $("zip-name").textContent = zipLink.download;
  if (big.length && Number($("jar-size").value) === 0) {
    $("big-jar-text").textContent =
      `Предупреждение: ${big.length === 1 ? "файл" : "файлы"} ${big.map((n) => `«${n}»`).join(", ")} ` +
      "больше 1 МБ; многие телефоны такой .jar не установят. Задайте предел размера тома — книга " +
      "разделится на несколько томов поменьше.";
    bigJar.hidden = false;
  }
  result.hidden = false;
  setStatus(`Готово: ${countOf(message.files.length, "файл", "файла", "файлов")}.`, false, true);
  result.scrollIntoView({ block: "start" });
  takeWaitingBook();
}

function takeWaitingBook() {
  pending.hidden = true;
  if (!waitingBook) return;
  const file = waitingBook;
  waitingBook = null;
  chooseBook(file);
}

function chooseBook(file) {
  if (!file) return;
  if (busy) {
    // The run in progress belongs to the book on show; the new one waits
    // until the reader cancels that run.
    waitingBook = file;
    $("pending-text").textContent = `Идёт преобразование. Отменить его и взять книгу «${file.name}»?`;
    pending.hidden = false;
    pending.scrollIntoView({ block: "nearest" });
    return;
  }
  clearResult();
  log.replaceChildren();
  nameInput.dataset.edited = "";
  nameInput.value = "";
  $("drop-text").textContent = `Книга: ${file.name}`;
  $("drop-text").dataset.name = file.name;
  if (file.size > kMaxBook) {
    book = null;
    showError(`Ошибка: книга «${file.name}» больше 256 МБ; такую книгу преобразовать нельзя.`);
    setStatus("Книга не преобразована.", true);
    updateButton();
    return;
  }
  book = file;
  setStatus(ready ? "Чтение книги…" : "Загрузка преобразователя…");
  sendBook();
}

function isPicture(file) {
  return /\.png$/i.test(file.name) || file.type === "image/png";
}

function showPictures() {
  pictureList.replaceChildren();
  pictures.forEach((picture, index) => {
    const item = document.createElement("li");
    const label = document.createElement("span");
    label.textContent = picture.name;
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "remove";
    remove.textContent = "×";
    remove.title = remove.ariaLabel = `Убрать «${picture.name}»`;
    remove.addEventListener("click", () => {
      pictures.splice(index, 1);
      showPictures();
    });
    item.append(label, remove);
    pictureList.append(item);
  });
  $("pictures-text").textContent = pictures.length === 0 ? "не выбраны"
    : `выбрано: ${countOf(pictures.length, "изображение", "изображения", "изображений")}`;
}

// Pictures of the same name replace the earlier ones: one folder holds them.
function addPictures(files) {
  for (const file of files) {
    pictures = pictures.filter((p) => p.name !== file.name);
    pictures.push(file);
  }
  showPictures();
}

function takeFiles(files) {
  const list = [...files];
  const shown = list.filter(isPicture);
  if (shown.length) addPictures(shown);
  const books = list.filter((f) => !isPicture(f));
  if (books.length) chooseBook(books[0]);
  if (books.length > 1) addLine(`Предупреждение: взята одна книга, «${books[0].name}»; остальные не взяты.`);
}

bookInput.addEventListener("change", () => { chooseBook(bookInput.files[0]); bookInput.value = ""; });
picturesInput.addEventListener("change", () => { addPictures([...picturesInput.files]); picturesInput.value = ""; });
nameInput.addEventListener("input", () => { nameInput.dataset.edited = "1"; });
// The proposed name follows the encoding the title is read in; the book is
// read once more for the run with the new encoding or re-flow.
for (const id of ["encoding", "reflow"]) $(id).addEventListener("change", () => { if (!busy && book) sendBook(); });
for (const type of ["dragenter", "dragover"]) {
  drop.addEventListener(type, (event) => { event.preventDefault(); drop.classList.add("over"); });
}
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  takeFiles(event.dataTransfer.files);
});

function cancelRun() {
  if (!busy) return;
  setStatus("Отмена…");
  if (threaded) {
    worker.postMessage({ type: "cancel" });
    return;
  }
  // The single-thread worker is inside the run and hears nothing until it
  // ends: it goes, and a new one reads the book again.
  restartWorker();
  finish({ status: 3, files: [] });
}

cancel.addEventListener("click", cancelRun);
$("pending-yes").addEventListener("click", cancelRun);
$("pending-no").addEventListener("click", () => { waitingBook = null; pending.hidden = true; });
$("big-jar-fix").addEventListener("click", () => {
  $("jar-size").value = "524288";
  $("settings").open = true;
  form.requestSubmit();
});

form.addEventListener("submit", (event) => {
  event.preventDefault();
  if (start.disabled) return;
  busy = true;
  updateButton();
  clearResult();
  log.replaceChildren();
  progress.hidden = false;
  progress.value = 0;
  setStatus("Подготовка…");
  lastHeard = performance.now();
  watchdog = setInterval(() => {
    if (performance.now() - lastHeard < kStallMs) return;
    showError(`Ошибка: преобразователь ничего не сообщает ${Math.round(kStallMs / 1000)} с и, видимо, ` +
              "остановился; он перезапущен. Попробуйте ещё раз.");
    setStatus("Преобразователь перезапущен.", true, true);
    restartWorker();
  }, 1000);
  worker.postMessage({
    type: "convert",
    name: nameInput.value.trim(),
    encoding: $("encoding").value,
    reflow: Number($("reflow").value),
    maxJarSize: Number($("jar-size").value),
    pictures: [...pictures],
  });
});

// The page and both modules are kept for work without a network; the
// worker of the page says which version it holds.
if ("serviceWorker" in navigator) {
  navigator.serviceWorker.register("sw.js").then(() => navigator.serviceWorker.ready).then((registration) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => {
      $("offline").textContent = `Версия ${event.data.version}; страница сохранена и работает без сети.`;
    };
    registration.active.postMessage({ type: "version" }, [channel.port2]);
  }).catch(() => {});
}

startWorker();
