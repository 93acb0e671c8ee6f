/*
 * Renders the link report as one self-contained HTML page. The template holds the layout, the form
 * and a script; the code puts in only the endpoint, the version, the creation time and the rows as
 * a JavaScript array, from which the script builds the tables and totals in the browser. The
 * endpoint is checked before any text is built, line ends are converted before any value goes in,
 * and the rows go in last, so their contents are not searched for the other placeholders.
 */
#include "core/reports/link_report_page.hpp"

#include "core/base/product.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// Lines end in LF here and in CR LF on the page; the page's script fills everything else.
constexpr std::string_view kTemplate = R"PAGE(<!doctype html>
<html lang="pl">
<head>
<meta charset="utf-8">
<meta name="referrer" content="no-referrer">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; object-src 'none'; form-action __ENDPOINT__; connect-src 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pelgrave · Kovra — raport analizy linków</title>
<style>
:root{color-scheme:light}
body{margin:0;background:#fff;color:#000;font:15px/1.5 "Segoe UI",Arial,sans-serif}
main{max-width:1040px;margin:0 auto;padding:24px 28px}
.brand{display:flex;justify-content:space-between;font-weight:600;border-bottom:2px solid #000;padding-bottom:6px}
h1{font-size:28px;margin:8px 0}
h2{font-size:19px;margin:28px 0 10px;break-after:avoid;page-break-after:avoid}
h3{font-size:16px;margin:18px 0 6px;break-after:avoid;page-break-after:avoid}
.num{display:inline-block;min-width:2.2em;color:#444}
.note{color:#333}
.counters{display:grid;grid-template-columns:repeat(4,1fr);gap:10px}
.counter{border:1px solid #888;padding:8px 10px}
.counter b{display:block;font-size:24px}
table{width:100%;table-layout:fixed;border-collapse:collapse;margin-top:10px}
th,td{border:1px solid #888;padding:4px 6px;text-align:left;vertical-align:top;overflow-wrap:anywhere}
col.c1{width:6%}col.c2{width:39%}col.c3{width:20%}col.c4{width:12%}col.c5{width:23%}
form{border:1px solid #888;padding:12px 14px;margin-top:24px}
.grid{display:grid;grid-template-columns:1fr 1fr;gap:10px 16px}
.grid label{display:flex;flex-direction:column;font-weight:600}
.wide{grid-column:1/3}
input,textarea{font:inherit;font-weight:400;border:1px solid #666;padding:4px}
textarea{min-height:6em}
.mono,.url,textarea.mono{font-family:Consolas,"Courier New",monospace}
.url{display:block;border:1px solid #888;padding:4px 6px;overflow-wrap:anywhere;white-space:pre-wrap}
pre{white-space:pre-wrap;overflow-wrap:anywhere;font-family:Consolas,"Courier New",monospace}
.file{border-top:1px solid #888;padding-top:6px;break-inside:avoid-page}
dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px}
dt{font-weight:600}dd{margin:0}
.print-only{display:none}
footer{border-top:2px solid #000;margin-top:32px;padding-top:8px;font-size:13px}
@media (max-width:680px){.counters{grid-template-columns:repeat(2,1fr)}.grid{grid-template-columns:1fr}.wide{grid-column:1}}
@media print{@page{size:A4;margin:18mm 16mm}form,button{display:none!important}.print-only{display:block}}
</style>
</head>
<body>
<main>
<header>
<div class="brand"><span>Pelgrave</span><span>Kovra __KOVRA_VERSION__ · Raport lokalny</span></div>
<p>Analiza linków w dokumentach</p>
<p>Utworzono: __CREATED__</p>
<h1 id="heading">Raport analizy linków</h1>
<p>Zestawienie plików, wykrytych adresów URL i wyników analizy lokalnej. Żaden adres nie był otwierany ani sprawdzany w sieci. Brak znalezionych linków nie potwierdza bezpieczeństwa dokumentu.</p>
<p class="note">Adresy pozostają tekstem, aby zapobiec przypadkowemu otwarciu podejrzanej witryny.</p>
</header>
<section>
<h2><span class="num">01</span>Podsumowanie</h2>
<div class="counters">
<div class="counter"><b id="count-files">0</b>Pliki w raporcie</div>
<div class="counter"><b id="count-complete">0</b>Analizy ukończone</div>
<div class="counter"><b id="count-links">0</b>Adresy URL</div>
<div class="counter"><b id="count-errors">0</b>Błędy odczytu</div>
</div>
<p class="note" id="count-pending"></p>
<table>
<caption>Zestawienie dokumentów</caption>
<colgroup><col class="c1"><col class="c2"><col class="c3"><col class="c4"><col class="c5"></colgroup>
<thead><tr><th>Lp.</th><th>Plik</th><th>Rozmiar</th><th>URL</th><th>Stan analizy</th></tr></thead>
<tbody id="file-index"></tbody>
</table>
</section>
<form id="case" method="post" action="__ENDPOINT__" target="_blank" accept-charset="UTF-8">
<h2>Dane raportu i korespondencji</h2>
<p class="note">Wszystkie pola są opcjonalne. Uzupełnione dane znajdą się w zapisanym raporcie oraz wydruku.</p>
<div class="grid">
<label>Nazwa raportu / sygnatura<input name="title" maxlength="256" placeholder="Raport analizy linków"></label>
<label>Instytucja<input name="institution" maxlength="512"></label>
<label>Nadawca, od którego otrzymano pliki<input name="sender" maxlength="512"></label>
<label>Adresat oryginalnej wiadomości<input name="addressee" maxlength="512"></label>
<label>Temat wiadomości<input name="subject" maxlength="512"></label>
<label>Data otrzymania wiadomości<input name="received" maxlength="128" placeholder="RRRR-MM-DD GG:MM, strefa"></label>
<label class="wide">Dodatkowe informacje / notatki<textarea name="notes" maxlength="16384"></textarea></label>
<label class="wide">Treść wiadomości e-mail<textarea name="mail" maxlength="262144"></textarea></label>
<label class="wide">Pełne źródło wiadomości e-mail<textarea name="source" class="mono" maxlength="262144" spellcheck="false"></textarea></label>
</div>
<p><button type="button" id="save">Zapisz uzupełniony raport HTML</button> <button type="button" id="print">Drukuj / zapisz PDF w przeglądarce</button></p>
<h3>Eksport PDF</h3>
<p><button type="submit" name="action" value="pdf">Pobierz raport PDF</button></p>
<p class="note">Przycisk działa lokalnie, gdy Kovra pozostaje otwarty: do godziny od utworzenia raportu i do wygenerowania następnego raportu. Dane nie trafiają na serwer internetowy. Po zamknięciu Kovra wydrukuj raport do PDF w przeglądarce.</p>
</form>
<section class="print-only" id="metadata"></section>
<section>
<h2><span class="num">02</span>Wyniki poszczególnych plików</h2>
<div id="files"></div>
</section>
<section class="print-only" id="correspondence"></section>
<footer>
<div class="brand"><span>Pelgrave</span><span>Kovra __KOVRA_VERSION__ · Raport analizy linków</span></div>
<p>Raport może zawierać prywatną korespondencję. Przed udostępnieniem sprawdź jego treść oraz adres odbiorcy.</p>
<p>Wyniki opisują analizę lokalną. Nie stanowią potwierdzenia bezpieczeństwa plików ani witryn wskazanych w dokumentach.</p>
</footer>
</main>
<script>
const RECORDS=/*RECORDS*/[];
function visible(text){return String(text).replace(/[\u0000-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2060-\u206F\uFEFF]/g,function(c){return "\\u{"+c.charCodeAt(0).toString(16).toUpperCase().padStart(4,"0")+"}";});}
function el(tag,text,cls){const e=document.createElement(tag);if(text!==undefined)e.textContent=visible(text);if(cls)e.className=cls;return e;}
function sizeText(r){return r.bytes===null?"nieznany":r.bytes+" bajtów";}
function orDash(t){return t===""?"—":t;}
const totals={complete:0,links:0,errors:0,pending:0};
const index=document.getElementById("file-index");
const files=document.getElementById("files");
RECORDS.forEach(function(r,i){
  const ok=r.result.Ok!==undefined;
  const pending=!ok&&r.scanned==="nie analizowano";
  const count=ok?r.result.Ok.links.length:0;
  if(ok)totals.complete++;else if(pending)totals.pending++;else totals.errors++;
  totals.links+=count;
  const state=ok?"Ukończona":pending?"Oczekuje":"Błąd odczytu";
  const row=document.createElement("tr");
  [String(i+1),r.name,sizeText(r),ok?String(count):"—",state].forEach(function(t){row.appendChild(el("td",t));});
  index.appendChild(row);
  const block=el("div",undefined,"file");
  block.appendChild(el("h3",r.name));
  const list=document.createElement("dl");
  [["Rozmiar pliku",sizeText(r)],["Data modyfikacji",r.modified],["Data analizy",r.scanned],
   ["Wynik",ok?"Analiza ukończona":pending?"Oczekuje na analizę":"Błąd odczytu"]].forEach(function(p){
    list.appendChild(el("dt",p[0]));list.appendChild(el("dd",orDash(p[1])));});
  block.appendChild(list);
  if(ok){
    block.appendChild(el("p",count?"Wykryte adresy URL: "+count+".":"Nie znaleziono linków."));
    const links=document.createElement("ol");
    r.result.Ok.links.forEach(function(l,n){
      const item=document.createElement("li");
      item.appendChild(el("div",String(n+1).padStart(2,"0")+" / Źródło linku: "+l.source));
      item.appendChild(el("code",l.target,"url"));
      links.appendChild(item);});
    if(count)block.appendChild(links);
    r.result.Ok.notes.forEach(function(n){block.appendChild(el("p",n,"note"));});
  }else{
    block.appendChild(el("p",(pending?"Nie wykonano analizy: ":"Błąd analizy: ")+r.result.Err));
  }
  files.appendChild(block);
});
document.getElementById("count-files").textContent=RECORDS.length;
document.getElementById("count-complete").textContent=totals.complete;
document.getElementById("count-links").textContent=totals.links;
document.getElementById("count-errors").textContent=totals.errors;
document.getElementById("count-pending").textContent="Oczekujące na analizę: "+totals.pending+". Liczba adresów URL obejmuje wystąpienia we wszystkich plikach.";
const form=document.getElementById("case");
function field(name){return form.elements[name].value;}
function update(){
  document.getElementById("heading").textContent=field("title")===""?"Raport analizy linków":visible(field("title"));
  const meta=document.getElementById("metadata");meta.textContent="";
  [["institution","Instytucja"],["sender","Nadawca plików"],["addressee","Adresat wiadomości"],["subject","Temat wiadomości"],
   ["received","Data otrzymania"],["notes","Notatki"]].forEach(function(p){
    if(field(p[0])!==""){meta.appendChild(el("h3",p[1]));meta.appendChild(el("pre",field(p[0])));}});
  const mail=document.getElementById("correspondence");mail.textContent="";
  [["mail","Treść wiadomości e-mail"],["source","Pełne źródło wiadomości e-mail"]].forEach(function(p){
    if(field(p[0])!==""){mail.appendChild(el("h2",p[1]));mail.appendChild(el("pre",field(p[0])));}});
}
form.addEventListener("input",update);
document.getElementById("print").addEventListener("click",function(){update();window.print();});
document.getElementById("save").addEventListener("click",function(){
  update();
  const copy=document.documentElement.cloneNode(true);
  form.querySelectorAll("input,textarea").forEach(function(f){
    const twin=copy.querySelector("[name=\""+f.name+"\"]");
    if(f.tagName==="TEXTAREA")twin.textContent=f.value;else twin.setAttribute("value",f.value);});
  const blob=new Blob(["<!doctype html>\n"+copy.outerHTML],{type:"text/html;charset=utf-8"});
  const link=document.createElement("a");
  link.href=URL.createObjectURL(blob);link.download="Kovra-raport-linkow.html";
  document.body.appendChild(link);link.click();link.remove();
  setTimeout(function(){URL.revokeObjectURL(link.href);},10000);
});
update();
</script>
</body>
</html>
)PAGE";

// The one text for every refused endpoint; it neither says which check failed nor repeats the
// endpoint.
constexpr std::string_view kBadEndpointText = "Niepoprawny lokalny adres raportu.";

// Expects text whose lines end in LF alone: "a\nb" becomes "a\r\nb", but a CR already present
// would be doubled. The "\n" inside the template's script is a backslash and a letter in the raw
// string, not a line break, so it passes through unchanged.
std::string with_crlf_lines(std::string_view text) {
  std::string out;
  // A sixteenth extra allows for one added CR per 16 characters. It is only an estimate that saves
  // reallocations; with shorter lines the string grows by itself.
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Every occurrence from left to right, without overlap.
void replace_every(std::string& text, std::string_view placeholder, std::string_view value) {
  // The placeholder has to be non-empty, since an empty one would be found at every position.
  // Searching resumes behind the inserted value, so a value that contains the placeholder is not
  // expanded again and the loop ends. A value of 5 characters put in at position 100 makes the
  // search go on at 105, however long the placeholder was.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The endpoint lands unescaped inside two double-quoted attributes, the page's policy and the
// form's target. A quote or an angle bracket could end the attribute or begin markup there, so
// such characters are refused and not escaped.
bool is_loopback_endpoint(std::string_view endpoint) {
  // All three conditions have to hold: more than 16 characters, the shared prefix, and none of the
  // listed characters. The prefix comparison is exact, including letter case.
  return endpoint.size() > 16 && endpoint.starts_with(kLinkReportEndpointPrefix) &&
         endpoint.find_first_of("\n\r\"'<>") == std::string_view::npos;
}

}  // namespace

// Gives the rows as an array literal that the page's script uses directly, without a parsing step.
// The order of the vector is kept, and the script numbers the files by position, so the first row
// becomes number 1. Without rows the result is "[]", and the page then shows zero counts and an
// empty table.
std::string link_records_script_json(const std::vector<LinkRecord>& rows) {
  std::string json = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) json.push_back(',');
    write_link_record_json(rows[i], json);
  }
  json.push_back(']');
  std::string safe;
  safe.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    // A view, so nothing is copied for each byte. Near the end it may be shorter than the
    // three-byte sequences compared below, and the comparison is then simply false.
    const std::string_view rest = std::string_view(json).substr(i);
    // The two separators U+2028 and U+2029 take three bytes in UTF-8. Adding 2 here and 1 in the
    // loop header skips the whole sequence; skipping less would leave stray continuation bytes in
    // the output. They are escaped because older JavaScript engines treat them as line ends inside
    // a string literal. All other bytes, including those of Polish letters, are copied unchanged.
    if (json[i] == '&') safe += "\\u0026";
    else if (json[i] == '<') safe += "\\u003c";
    else if (json[i] == '>') safe += "\\u003e";
    else if (rest.starts_with("\xE2\x80\xA8")) safe += "\\u2028", i += 2;
    else if (rest.starts_with("\xE2\x80\xA9")) safe += "\\u2029", i += 2;
    else safe.push_back(json[i]);
  }
  // The escapes also survive the page's own save button: it serialises the document, and a
  // script's text is written out there as it stands, so the saved copy reads the same records
  // again.
  return safe;
}

// Fails only for a refused endpoint; an empty list of rows still gives a complete page. The steps
// below depend on their order.
Result<std::string> render_link_report_html(const std::vector<LinkRecord>& rows, std::string_view endpoint) {
  // Checked before the page is built, so no page is returned that carries a refused endpoint.
  if (!is_loopback_endpoint(endpoint)) return std::unexpected(CoreError::invalid_input(std::string(kBadEndpointText)));
  // Done while the page holds only template text. Later it would also rewrite line breaks within
  // inserted values.
  std::string page = with_crlf_lines(kTemplate);
  // Fills two places: the form-action rule of the content policy and the action attribute of the
  // form. They have to name the same address, because the browser blocks a submission that the
  // policy does not list.
  replace_every(page, "__ENDPOINT__", endpoint);
  // Appears in the header and again in the footer. The text goes in without HTML escaping, so the
  // constant has to stay free of markup characters.
  replace_every(page, "__KOVRA_VERSION__", kProgramVersion);
  // The local time of this call, written into the page as fixed text. Reopening or saving the page
  // later does not change it, whereas rendering the same rows again gives a new time.
  replace_every(page, "__CREATED__", local_stamp_text(local_time_now()));
  // Has to stay the last replacement: a file named "__CREATED__.pdf" then keeps its name. The
  // placeholder includes the "[]", so the template by itself is already valid script with an empty
  // list. The script reads name, bytes, modified, scanned and result from each record, with Ok or
  // Err inside result, and tells a waiting file from a failed one by the scanned text. Renaming a
  // key or changing that text has to be done in the record writer and in the script together.
  replace_every(page, "/*RECORDS*/[]", link_records_script_json(rows));
  return page;
}

}  // namespace kovra
