<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>GroupForms</name>
    <message>
        <source>Необходимо ввести Имя группы</source>
        <translation>Enter the group name</translation>
    </message>
    <message>
        <source>Необходимо ввести Новое имя группы</source>
        <translation>Enter the new group name</translation>
    </message>
    <message>
        <source>Необходимо ввести парольную фразу</source>
        <translation>Enter the pass phrase</translation>
    </message>
    <message>
        <source>Необходимо ввести имя группы</source>
        <translation>Enter the group name</translation>
    </message>
    <message>
        <source>Необходимо ввести данные</source>
        <translation>Enter the data</translation>
    </message>
</context>
<context>
    <name>kelvo::app::GroupDialog</name>
    <message>
        <source>Создать группу</source>
        <translation>Create group</translation>
    </message>
    <message>
        <source>Переименовать группу</source>
        <translation>Rename group</translation>
    </message>
    <message>
        <source>Удалить группу</source>
        <translation>Delete group</translation>
    </message>
    <message>
        <source>Сменить парольную фразу</source>
        <translation>Change pass phrase</translation>
    </message>
    <message>
        <source>Имя группы</source>
        <translation>Group name</translation>
    </message>
    <message>
        <source>Новое имя группы</source>
        <translation>New group name</translation>
    </message>
    <message>
        <source>Новая парольная фраза</source>
        <translation>New pass phrase</translation>
    </message>
    <message>
        <source>Парольная фраза</source>
        <translation>Pass phrase</translation>
    </message>
    <message>
        <source>Вы действительно хотите удалить группу %1?</source>
        <translation>Do you really want to delete the group %1?</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kelvo::app::GroupInviteDialog</name>
    <message>
        <source>Создать запрос</source>
        <translation>Create request</translation>
    </message>
    <message>
        <source>Принять запрос</source>
        <translation>Accept request</translation>
    </message>
    <message>
        <source>Принять приглашение</source>
        <translation>Accept invitation</translation>
    </message>
    <message>
        <source>Запрос от желающего вступить в группу</source>
        <translation>Request from the user joining the group</translation>
    </message>
    <message>
        <source>Приглашение от Администратора группы</source>
        <translation>Invitation from the group administrator</translation>
    </message>
    <message>
        <source>Парольная фраза группы</source>
        <translation>Group pass phrase</translation>
    </message>
    <message>
        <source>Имя группы</source>
        <translation>Group name</translation>
    </message>
    <message>
        <source>Задайте имя группы</source>
        <translation>Choose a name for the group</translation>
    </message>
    <message>
        <source>Нижеприведенные данные необходимо отправить Администратору группы, в которую Вы хотите вступить. Данные автоматически скопированы в буфер обмена. <byte value="xd"/>
<byte value="xd"/>
Данные для отправки:</source>
        <translation>Send the data below to the administrator of the group you want to join. The data has been copied to the clipboard. <byte value="xd"/>
<byte value="xd"/>
Data to send:</translation>
    </message>
    <message>
        <source>Нижеприведенные данные необходимо отправить пользователю, приславшему запрос на вступление в группу. Данные автоматически скопированы в буфер обмена. <byte value="xd"/>
<byte value="xd"/>
Данные для отправки:</source>
        <translation>Send the data below to the user who sent the request to join the group. The data has been copied to the clipboard. <byte value="xd"/>
<byte value="xd"/>
Data to send:</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>kelvo::app::GroupManagementPage</name>
    <message>
        <source>Создать<byte value="xd"/>
группу</source>
        <translation>Create<byte value="xd"/>
group</translation>
    </message>
    <message>
        <source>Переименовать<byte value="xd"/>
группу</source>
        <translation>Rename<byte value="xd"/>
group</translation>
    </message>
    <message>
        <source>Сменить<byte value="xd"/>
парольную фразу</source>
        <translation>Change<byte value="xd"/>
pass phrase</translation>
    </message>
    <message>
        <source>Удалить<byte value="xd"/>
группу</source>
        <translation>Delete<byte value="xd"/>
group</translation>
    </message>
    <message>
        <source>Создать<byte value="xd"/>
запрос</source>
        <translation>Create<byte value="xd"/>
request</translation>
    </message>
    <message>
        <source>Принять<byte value="xd"/>
приглашение</source>
        <translation>Accept<byte value="xd"/>
invitation</translation>
    </message>
    <message>
        <source>Принять запрос<byte value="xd"/>
Создать приглашение</source>
        <translation>Accept request<byte value="xd"/>
Create invitation</translation>
    </message>
    <message>
        <source>Управление группами</source>
        <translation>Group management</translation>
    </message>
    <message>
        <source>Группы</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Необходимо выбрать группу</source>
        <translation>Select a group first</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kelvo::app::GroupTokenDialog</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
