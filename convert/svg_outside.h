// An SVG file made safe to draw: Qt SVG loads an <image> from any path it names, absolute or
// relative to the process's working folder, so a drawing from the folder is drawn only once
// nothing in it points out of it.
#pragma once

#include <QByteArray>
#include <QString>

namespace bindery::convert {

// The drawing without a reference to anything but its own elements: no <image>, no href or
// xlink:href but to a fragment of its own ("#id"), no CSS url() but url(#id), no @import, no
// processing instruction (xml-stylesheet), no doctype; internal entities expanded as the XML
// reader expands them (within its own limit), external ones left out. Throws bindery::Error
// naming `name` when it is not well-formed XML.
QByteArray svg_without_outside_references(const QString& name, const QByteArray& svg);

// CSS text (a style attribute, a <style> element, a presentation attribute) without @import
// and with each url() that is not url(#id) made `none`; empty where it holds an escape (a
// backslash), which could spell either of them.
QString css_without_outside_references(const QString& css);

}  // namespace bindery::convert
