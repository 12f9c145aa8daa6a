<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TBatchWatch</name>
    <message>
        <source>剩余时间: %1</source>
        <translation>Time left: %1</translation>
    </message>
</context>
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
<context>
    <name>TVideoListFrm</name>
    <message>
        <source> 预览</source>
        <translation> Preview</translation>
    </message>
    <message>
        <source>文件名称</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>总计时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>转换方案</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>输出大小</source>
        <translation>Output size</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>***文件打开失败: %1</source>
        <translation>***Cannot open the file: %1</translation>
    </message>
    <message>
        <source>%1不是本产品所支持的输入视频格式,无法添加到列表.</source>
        <translation>%1 is not an input video format this program supports; it cannot be added to the list.</translation>
    </message>
    <message>
        <source>***不能进行转换, 错误: %1</source>
        <translation>***Cannot convert, error: %1</translation>
    </message>
    <message>
        <source>转换中的任务尚未结束,请稍后再试</source>
        <translation>The tasks being converted have not ended yet; please try again later</translation>
    </message>
</context>
<context>
    <name>TVidoeItemFrm</name>
    <message>
        <source>编辑特效</source>
        <translation>Edit effects</translation>
    </message>
    <message>
        <source>点击查看媒体信息</source>
        <translation>Click to see the media information</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>[未知]</source>
        <translation>[Unknown]</translation>
    </message>
    <message>
        <source>选择转换方案</source>
        <translation>Choose a profile</translation>
    </message>
    <message>
        <source>请选择转换方案</source>
        <translation>Please choose a profile</translation>
    </message>
    <message>
        <source>未转换</source>
        <translation>Not converted</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>***解码出现错误: %1</source>
        <translation>***Decoding error: %1</translation>
    </message>
    <message>
        <source>***添加到位图失败, 错误: %1</source>
        <translation>***Cannot copy to the bitmap, error: %1</translation>
    </message>
    <message>
        <source>转换完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>转换中...</source>
        <translation>Converting...</translation>
    </message>
    <message>
        <source>暂停中</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已终止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>正在终止...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>发生错误!</source>
        <translation>An error occurred!</translation>
    </message>
    <message>
        <source>查看特效</source>
        <translation>View effects</translation>
    </message>
</context>
</TS>
