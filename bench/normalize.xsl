<?xml version="1.0"?>
<!-- What fenwisk -n '//*' does, as closely as XSLT 1.0 can: every text child
     of an element loses its leading whitespace when it is the first child and
     its trailing whitespace when it is the last, and every inner run of
     whitespace becomes one space. Everything else is copied. Unlike fenwisk,
     CDATA sections are text here and are normalized too, and the DTD is not
     copied. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:variable name="space" select="'&#9;&#10;&#13; '"/>

  <xsl:template match="*">
    <xsl:copy>
      <xsl:copy-of select="@*"/>
      <!-- The children are the context list: position() tells first and last. -->
      <xsl:apply-templates select="node()"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="comment()|processing-instruction()">
    <xsl:copy/>
  </xsl:template>

  <xsl:template match="text()">
    <xsl:variable name="first" select="position() = 1"/>
    <xsl:variable name="last" select="position() = last()"/>
    <xsl:variable name="inner" select="normalize-space(.)"/>
    <xsl:variable name="starts" select="translate(substring(., 1, 1), $space, '') = ''"/>
    <xsl:variable name="ends" select="translate(substring(., string-length(.), 1), $space, '') = ''"/>
    <xsl:choose>
      <xsl:when test="$inner = ''">
        <xsl:if test="not($first) and not($last)">
          <xsl:text> </xsl:text>
        </xsl:if>
      </xsl:when>
      <xsl:otherwise>
        <xsl:if test="$starts and not($first)">
          <xsl:text> </xsl:text>
        </xsl:if>
        <xsl:value-of select="$inner"/>
        <xsl:if test="$ends and not($last)">
          <xsl:text> </xsl:text>
        </xsl:if>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
