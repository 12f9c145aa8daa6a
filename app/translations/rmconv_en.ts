<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TDesktopNotify</name>
    <message>
        <source>完成 %1 个，失败 %2 个，终止 %3 个</source>
        <translation>%1 finished, %2 failed, %3 stopped</translation>
    </message>
    <message>
        <source>转换结束</source>
        <translation>Conversion ended</translation>
    </message>
</context>
</TS>
