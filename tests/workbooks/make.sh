#!/bin/sh
# Makes the workbooks that the import is tested on, each written by a real
# spreadsheet writer: openpyxl, libxlsxwriter (through its Python binding),
# gnumeric's ssconvert and LibreOffice. Run by hand, where those are
# installed (python3-openpyxl python3-xlsxwriter gnumeric
# libreoffice-calc-nogui); the workbooks it makes are kept in the tree with
# the card files they must import as (NAME.txt, UTF-8 here) or the first
# error they must be refused with (NAME.err), written by hand beside them.
set -eu
cd "$(dirname "$0")"
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# openpyxl: a header, date cells in a capitals format, a number in a text
# column, a second sheet; and a formula with no stored value.
$py - <<'PY'
import datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Кадры"
ws.append(["ФИО", "Должность", "Дата поступления", "Адрес"])
ws.append(["Иванов И.И.", "инженер", datetime.datetime(2003, 2, 1), "Москва"])
ws.append(["Петров П.П.", 1234, datetime.datetime(1998, 3, 5), "Тула, ул. Мира, 5"])
for row in ws.iter_rows(min_row=2, min_col=3, max_col=3):
    for c in row:
        c.number_format = "DD.MM.YYYY"
other = wb.create_sheet("Другой")
other.append(["Не", "этот", "1.1.1", "лист"])
wb.save("openpyxl.xlsx")
wb = openpyxl.Workbook()
wb.active.append(["=A2&\"x\"", "техник", "1.2.3", "Омск"])
wb.save("openpyxl-formula.xlsx")
PY

# libxlsxwriter: the 1904 date system, a lower-case long date format, an
# ISO-looking text date kept as text.
$py - <<'PY'
import datetime, xlsxwriter
wb = xlsxwriter.Workbook("xlsxwriter-1904.xlsx", {"date_1904": True})
ws = wb.add_worksheet()
fmt = wb.add_format({"num_format": "d mmmm yyyy"})
ws.write_string(0, 0, "Сидоров С.С.")
ws.write_string(0, 1, "бухгалтер")
ws.write_datetime(0, 2, datetime.datetime(2024, 4, 29), fmt)
ws.write_string(0, 3, "Орёл")
wb.close()
PY

# LibreOffice from a flat OpenDocument sheet: date cells in a Russian date
# format, text cells, an empty one; then gnumeric reads LibreOffice's
# workbook and writes its own.
cat > "$work/staff.fods" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:date-style style:name="N1" number:language="ru"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet><table:table table:name="Кадры">
  <table:table-row><table:table-cell office:value-type="string"><text:p>ФИО</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Должность</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Дата поступления</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Адрес</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell office:value-type="string"><text:p>Кузнецова А.Б.</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>технолог</text:p></table:table-cell><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2019-11-03"/><table:table-cell office:value-type="string"><text:p>Казань</text:p></table:table-cell></table:table-row>
  <table:table-row><table:table-cell office:value-type="string"><text:p>Орлов</text:p></table:table-cell><table:table-cell/><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="1900-02-28"/><table:table-cell office:value-type="string"><text:p>Псков</text:p></table:table-cell></table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
XML
HOME=$work soffice --headless --convert-to xlsx --outdir "$work" "$work/staff.fods" >/dev/null 2>&1
cp "$work/staff.xlsx" libreoffice.xlsx
ssconvert --export-type=Gnumeric_Excel:xlsx2 libreoffice.xlsx gnumeric.xlsx >/dev/null 2>&1
