#!/usr/bin/env python3
"""What fenwisk -n '//*' does, with lxml: every text child of an element loses
its leading whitespace when it is the first child and its trailing whitespace
when it is the last, and every inner run of whitespace becomes one space."""
import re
import sys

from lxml import etree

RUN = re.compile("[\t\n\v\f\r ]+")
LEADING = re.compile("^[\t\n\v\f\r ]+")
TRAILING = re.compile("[\t\n\v\f\r ]+$")


def edit(text, first, last):
    if first:
        text = LEADING.sub("", text)
    if last:
        text = TRAILING.sub("", text)
    return RUN.sub(" ", text)


def main():
    parser = etree.XMLParser(resolve_entities=False, strip_cdata=False, remove_blank_text=False)
    tree = etree.parse(sys.stdin.buffer, parser)
    for element in tree.iter(etree.Element):
        children = list(element)
        # In lxml an element's text is its first child when it is there, and
        # each child's tail is the text that follows that child.
        if element.text is not None:
            element.text = edit(element.text, True, not children)
        for index, child in enumerate(children):
            if child.tail is not None:
                child.tail = edit(child.tail, False, index == len(children) - 1)
    tree.write(sys.stdout.buffer, xml_declaration=True, encoding=tree.docinfo.encoding)


if __name__ == "__main__":
    main()
